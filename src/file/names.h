// Names under DOS rules: existence along a search list and unique files.
// (MakeDosName is a moPath operation, declared in path/moPath.h.)
#pragma once

#include <cstdint>

#include "path/moPath.h"

// A search list is an array of moPath pointers ended by a null pointer.

// 1 when `text` exists, itself or by its file name in a directory of the list.
int16_t FileExists(const char* text, moPath* const* list);

// Creates a new empty file with a unique name in `dir`; returns its path, the
// candidate that could not be created, or an unnamed path when no name was free.
moPath MakeUniqueFile(const char* dir, const char* prefix, const char* suffix, int16_t numbered,
                      moPath* const* list);
