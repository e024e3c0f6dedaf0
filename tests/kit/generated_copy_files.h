#pragma once
// The contents of the generated copy: the values its program image holds at the addresses the
// game reads, and the data files the game opens, each made by the kit's writer of its format.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct GeneratedImageValue {
  uint32_t address;
  std::vector<uint8_t> bytes;
};

std::vector<GeneratedImageValue> generated_image_values(uint32_t seed);

// Files by their name relative to the game folder ('/' separators, the release list's case).
std::map<std::string, std::vector<uint8_t>> generated_copy_files(uint32_t seed);

// The file each kind of damage applies to.
const char* generated_copy_track_file();
const char* generated_copy_shape_file();
const char* generated_copy_config_file();
const char* generated_copy_bank_file();
