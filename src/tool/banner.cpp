// Placeholder until the banner, usage and help texts land.
#include "tool/banner.h"

const char* const HelpText[] = {nullptr};

void MakeVersionText() {}
void SetProgName(const char*) {}
void PrintBanner(FILE*) {}
void WriteBanner(moFile*) {}
void PrintUsage(const char*) {}
void PageOut(const char* const*, int16_t, int16_t) {}
void ShowHelp(const char*) {}
