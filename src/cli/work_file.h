// Work-file loop: sieves the range on the first line of the work file,
// removes that line, and repeats until the file holds no range.
#pragma once

void run_work_file();
