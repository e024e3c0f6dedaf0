#pragma once
// Sends the host log to a fresh temporary folder for the life of the object, so a test can read
// back the lines its code wrote.
#include <string>
#include <vector>

class CapturedLog {
 public:
  CapturedLog();
  ~CapturedLog();
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  std::vector<std::string> lines() const;  // every line so far, without newlines
  bool has(const std::string& line) const;  // an exact line was written
  size_t count_containing(const std::string& text) const;
  std::string text() const;                    // the whole log as written
  int count(const std::string& needle) const;  // occurrences of `needle` anywhere in it
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};
