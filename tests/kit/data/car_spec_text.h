#pragma once
// Stand-in car specification text files: the value lines in the reader's order (one number at
// the start of each, fixed values with a fraction, int values plain), with comment lines ('#')
// and empty lines between them; and the walk over the value lines that the text value readers
// make (lines starting with '#', a line feed or a carriage return are skipped).
#include <cstdint>
#include <string>
#include <vector>

struct CarSpecDescription {
  int32_t fixed_items[41];            // items 1..41 as 16.16 (item k at index k - 1)
  int32_t gears;                      // item 42 (N)
  std::vector<int32_t> ratios;        // item 43: N values, at least 1
  std::vector<int32_t> upshifts;      // item 44: N - 3 values when N >= 4
  std::vector<int32_t> drives;        // item 45: N values when N >= 1
  int32_t engine_limit, idle;         // items 46, 47
  int32_t item48, item49, item50;     // fixed, int, fixed
  int32_t items51_57[7];              // int
  int32_t item58, item59;             // fixed
  int32_t item60, item61;             // int
  int32_t items62_66[5];              // int
  int32_t item67;                     // fixed
  int32_t points;                     // item 68 (M)
  std::vector<int32_t> curve;         // items 69.. : (engine speed, value) pairs, max(M, 1) of them
};

// A plausible car: every divisor non-zero, five gear entries, twelve curve points.
CarSpecDescription car_spec_example();
// A car that drives: the example with a forward drive scale and a top speed that let it reach
// 40 m/s, three forward gears (2.5, 1.5, 1.0) on a final drive of 160 whose up-shift speeds (the
// engine limit less 100, as the reader sets them) fall at 16 and 26.7 m/s, an engine that follows
// its wheels with the clutch in, no traction control (which would hold the throttle below what
// reaches an up-shift speed), lateral and braking force limits and a load transfer that hold the
// car on a bend, a length that steadies its yaw, steering rates a wheel moves by, a short gear
// change time, and no centre hold.
CarSpecDescription car_spec_drivable();
// Resizes the runs of a description to its counts (ratios, upshifts, drives, curve).
void car_spec_fit_runs(CarSpecDescription& d);

// The value lines in order, each as (fixed?, value).
struct CarSpecValue {
  bool fixed;
  int32_t value;
};
std::vector<CarSpecValue> car_spec_values(const CarSpecDescription& d);
// The text: comments and empty lines (LF and CR LF) between value lines, values written so that
// reading them back gives the exact 16.16 value. `cut_after` stops after that many value lines.
std::string car_spec_text(const CarSpecDescription& d, size_t cut_after = SIZE_MAX);

// The value lines of a text, as the text value readers walk them.
class TextValueLines {
 public:
  explicit TextValueLines(std::string text) : text_(std::move(text)) {}
  // The next value line (without its line end), false at the end of the text.
  bool next(std::string& line);
  // The number at the start of a line: 16.16 (optional blanks, '-', digits, fraction) and int.
  static int32_t fixed_of(const std::string& line);
  static int32_t int_of(const std::string& line);

 private:
  std::string text_;
  size_t at_ = 0;
};
