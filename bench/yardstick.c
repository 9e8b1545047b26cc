/* The yardstick: the least work one `dx` run needs, as a static C program.
 *
 *   yardstick ARG1 ARG2 ARG3 ARG4 CALL...
 *
 * It reads the first line of kivlo.cfg in the current directory (a native path), opens dx.dat
 * once, and for each call sign opens, reads and closes its prefix index file, reads the prefix's
 * range in blocks of 64 KiB (whole records) up to the first non-match after a run of matches,
 * and writes the same bytes as dx through a 128-byte buffer. It does nothing else: no DOS
 * names, no error reports, no checks for data that the benchmark does not hold (control bytes,
 * "/EX" lines, broken records). BANNER is dx's banner line, given when it is compiled.
 */
#include "yardstick.h"

int main(int argc, char** argv) {
  struct Database db;
  int status = openDatabase(&db);
  if (status != 0) return status;

  for (int a = 5; a < argc; ++a) {
    putText("\r\n" BANNER "\r\n");
    char call[8];
    int length = takeCallSign(argv[a], &call);
    long first, last;
    if (length == 0 || !readRange(&db, call, length, &first, &last)) {
      notFound(call, length);
      continue;
    }

    int found = 0, stop = 0;
    for (long record = first; record <= last && !stop && record >= 0;) {
      long count = last - record + 1;
      if (count > kBlockRecords) count = kBlockRecords;
      ssize_t bytes =
          pread(db.data, block, (size_t)(count * kRecordSize), (off_t)record * kRecordSize);
      if (bytes <= 0) break;
      long complete = bytes / kRecordSize;
      for (long k = 0; k < complete; ++k) {
        const unsigned char* r = block + k * kRecordSize;
        if (r[0] == length && memcmp(r + 1, call, (size_t)length) == 0) {
          found = 1;
          writeRecord(r, call, length);
        } else if (found) {
          stop = 1;
          break;
        }
      }
      if (complete < count) break;
      record += count;
    }
    if (!found) notFound(call, length);
  }
  close(db.data);
  flushOut();
  return 0;
}
