// The banner and the usage text, printed to the console only.
#include "cli/usage.h"

#include <cstdio>

#include "base/settings.h"
#include "sieve_file/sequences.h"

// Formats the program's name, version and option list straight to standard output. Neither
// function takes arguments or changes program state, and both return to the caller, which decides
// whether the run goes on. Lines that quote the base or a default file name go through printf and
// the shared constants, so they follow a changed setting; fixed lines go through puts, which adds
// the line end itself and prints a % as it stands.
static const int VERSION_MAJOR = 1, VERSION_MINOR = 5, VERSION_PATCH = 20;
// Holds no full stop, because the format in print_banner adds it.
static const char TAGLINE[] = "A sieve for the Veldane projects";

void print_banner() {
  printf("%s %d.%d.%d -- %s.\n", PROGRAM_NAME, VERSION_MAJOR, VERSION_MINOR, VERSION_PATCH,
         TAGLINE);
}

void print_usage() {
  printf("Usage: %s [OPTION ...]\n", PROGRAM_NAME);
  // N1 is left out: N0=10 and N1=20 give n from 10 to 19, whereas the range of -p and -P includes
  // both ends.
  printf(" -n --create S N0 N1   Create `%s' with every n, N0 <= n < N1, of the\n",
         DEFAULT_SIEVE_FILE);
  printf("                        sequences S, such as 1382*%u^n+1,24518*%u^n-1.\n", BASE, BASE);
  puts("    --force            Let -n replace an existing file.");
  printf(" -d --delete K         Delete the sequence K*%u^n+/-1 from `%s'.\n", BASE,
         DEFAULT_SIEVE_FILE);
  printf("                        K may name one sign: 1382*%u^n-1 deletes that one.\n", BASE);
  puts(" -r --remove-factors F Remove the terms with a factor in factors file F from the");
  puts("                        sieve (repeatable).");
  puts("    --sieved-to P      With -r, record that the sieve is sieved to P.");
  printf(" -g --newpgen K N0 N1  Generate a NewPGen file for K*%u^n+/-1 with N0 <= n < N1.\n",
         BASE);
  printf(" -a --abc K N0 N1      Generate an ABC file for K*%u^n+/-1 with N0 <= n < N1.\n", BASE);
  printf("                        K may name one sign: 1382*%u^n-1 writes `1382-1.txt'.\n",
         BASE);
  // Without -P there is no P1 to estimate for, so print_summary gives the memory and asks for -P.
  puts("    --overview         Print the sieve file's sequences and depth, the memory");
  puts("                        sieving needs and the terms sieving to P1 would remove.");
  printf(" -i --input FILE       Read sieve from FILE instead of `%s'.\n", DEFAULT_SIEVE_FILE);
  // One sentence runs on into the next call, so the two must stay adjacent.
  puts(" -p --pmin P0          Sieve for factors p in the range P0 <= p <= P1 instead");
  printf(" -P --pmax P1           of reading ranges from work file `%s.%s'.\n", WORK_FILE_BASE,
         WORK_FILE_EXTENSION);
  // Without -s, a work-file range starting at or below the largest k begins at that k plus 1, with
  // a warning.
  puts(" -s --small-primes     Let ranges start at or below the largest k, down to 3.");
  puts("    --stop-rate S      End the range early once removing a term takes more CPU");
  puts("                        seconds than S, the time of one primality test.");
  puts(" -u --uid STRING       Append -STRING to base of per-process file names.");
  printf(" -c --cache            Save Legendre symbol tables to `%s'.\n", DEFAULT_CACHE_FILE);
  puts(" -C --cache-file FILE  Load (or save) Legendre symbol tables from (or to) FILE.");
  puts("    --sse2             Use SSE2 vector optimisations.");
  puts("    --no-sse2          Don't use SSE2 vector optimisations.");
  puts("    --native           Use native 64-bit integer arithmetic. (Default)");
  puts(" -l --L1-cache SIZE    Assume L1 data cache is SIZE Kb.");
  puts(" -L --L2-cache SIZE    Assume L2 cache is SIZE Kb.");
  puts(" -B --baby METHOD      Use METHOD for baby step mulmods.");
  puts(" -G --giant METHOD     Use METHOD for giant step mulmods.");
  puts(" -H --hashtable SIZE   Force use of a SIZE Kb hashtable.");
  // The split is n = m*Q + d with d < Q: for Q=12, n=30 gives m=2 and d=6.
  printf(" -Q --subseq Q         Force sieving k*%u^n+c as subsequences (k*%u^d)*(%u^Q)^m+c.\n",
         BASE, BASE, BASE);
  // Duplicates go to the console only, so -q silences them altogether.
  puts(" -D --duplicates       Report factors that don't eliminate any composite.");
  puts(" -t --threads N        Sieve with N worker threads (0: every CPU).");
  puts(" -q --quiet            Write factors to the factors file only, not the console.");
  puts(" -z --idle             Run at idle priority. (Default)");
  puts(" -Z --no-idle          Don't adjust priority.");
  puts(" -v --verbose          Print some extra messages. -vv prints more.");
  puts(" -h --help             Print this help.");
  // The \n here plus the one from puts leaves a blank line before the closing paragraph.
  puts("    --version          Print the version.\n");
  printf("Without arguments (normal usage), read sieve from `%s', read ranges\n",
         DEFAULT_SIEVE_FILE);
  printf("A,B from `%s.%s', sieve for factors p in the range A*10^9 <= p <= B*10^9.\n",
         WORK_FILE_BASE, WORK_FILE_EXTENSION);
}
