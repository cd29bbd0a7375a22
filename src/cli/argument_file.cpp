// The argument file: when the program is started without arguments, the
// first line of "quorvex-command-line.txt" stands in for the command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/options.h"
#include "base/host_hooks.h"
#include "base/output.h"

static const int ARGUMENT_LINE_SIZE = 1024;
static const int ARGUMENT_VECTOR_STEP = 16;

int split_argument_line(char *line, char ***vector) {
  char **words = nullptr;
  int count = 0, alloc = 0;
  for (char *s = line;;) {
    while (*s == ' ' || *s == '\n') *s++ = '\0';
    if (*s == '\0') break;
    // One entry is always left for the terminating null.
    if (count + 1 >= alloc) {
      alloc += ARGUMENT_VECTOR_STEP;
      words = (char **)checked_realloc(words, alloc * sizeof *words);
    }
    words[count++] = s;
    while (*s != '\0' && *s != ' ' && *s != '\n') s++;
  }
  if (words) words[count] = nullptr;
  *vector = words;
  return count;
}

void read_argument_file(int *argc, char ***argv, const char *file_name) {
  FILE *file = fopen(resolved_file_name(file_name).c_str(), "r");
  if (!file) return;
  char *line = (char *)checked_malloc(ARGUMENT_LINE_SIZE);
  bool have_line = fgets(line, ARGUMENT_LINE_SIZE - 1, file) != nullptr;
  fclose(file);
  if (!have_line) {
    free(line);
    return;
  }
  // The line ends at its first NUL byte, where the split below stops; a line
  // end written as CR LF ends the line as LF alone does.
  size_t length = strlen(line);
  if (length >= 2 && line[length - 2] == '\r' && line[length - 1] == '\n')
    line[length - 2] = '\0';
  char **words;
  int count = split_argument_line(line, &words);
  if (count == 0) {
    free(words);
    free(line);
    return;
  }
  *argc = count;
  *argv = words;
  console_print(true, "(Read %d command line arguments from file `%s').", count - 1,
                file_name);
}
