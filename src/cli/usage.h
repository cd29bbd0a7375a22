// The banner and the usage text.
#pragma once

inline constexpr char PROGRAM_NAME[] = "quorvex";

// "quorvex 1.5.20 -- A sieve for the Veldane projects."
void print_banner();
// Always names the default file names, whatever -i or -u say.
void print_usage();
