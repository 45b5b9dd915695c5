// The program's texts about itself: version, banner, usage, help and the pager.
#pragma once

#include <cstdint>
#include <cstdio>

class moFile;

extern const char* const HelpText[];  // 15 lines, then a null entry

void MakeVersionText();
void SetProgName(const char* name);
void PrintBanner(FILE* stream);
void WriteBanner(moFile* file);
void PrintUsage(const char* progPath);
void PageOut(const char* const* lines, int16_t pageLength, int16_t linesUsed);
void ShowHelp(const char* progPath);
// "--version": the program's name and version, and its licence, on
// standard output.
void PrintVersion();
// "--help": the usage line, every option of the table of options, the
// value forms, the exit statuses and where the manual is, on standard
// output, without the banner and without waiting for a key.
void PrintHelp(const char* progPath);
