#pragma once
// The check of a model block before it is prepared: every count, offset and index the library
// will follow must lie inside the block. Loaders that cut a model out of a larger file check it
// against the size of that part.
#include <cstdint>

// nullptr when the stored (not yet prepared) model of `size` bytes at `model` is sound, else what
// is wrong with it.
const char* r3d_model_damage(uint32_t model, uint32_t size);

// Checks the model and ends in one logged stop naming it (`name`, or its address when 0) when it
// is damaged.
void r3d_model_check_or_stop(uint32_t model, uint32_t size, const char* name);

// The file name a model was loaded from, kept for messages ("" when not known).
const char* r3d_model_name(uint32_t model);
void r3d_model_name_set(uint32_t model, const char* name);
void r3d_model_name_forget(uint32_t model);
