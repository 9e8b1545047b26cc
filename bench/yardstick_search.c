/* The binary-search yardstick: the least work one `dx` run needs on a database whose prefix
 * ranges are sorted, as a static C program.
 *
 *   yardstick_search ARG1 ARG2 ARG3 ARG4 CALL...
 *
 * As the block-reading yardstick (yardstick.c) it reads the first line of kivlo.cfg in the
 * current directory (a native path), opens dx.dat once, and for each call sign opens, reads and
 * closes its prefix index file and writes the same bytes as dx through a 128-byte buffer. But it
 * takes every range as sorted by call sign (as `dxdb build` writes it) and finds the call sign's
 * first record by binary search: one record per pread until 24 records are left, then one read
 * of those and 8 after them, which holds the run of a call sign of up to 3 records, and further
 * block reads only for a run that goes on. It has no DOS names, no error reports and no checks
 * for data the benchmark does not hold. BANNER is dx's banner line, given when it is compiled.
 */
#include "yardstick.h"

enum { kTail = 24, kRunAhead = 8 };

/* The record's call sign against `call`, in byte order: below 0, 0 or above 0. */
static int compareCall(const unsigned char* r, const char* call, int length) {
  int stored = r[0] < 7 ? r[0] : 7;
  int n = stored < length ? stored : length;
  int c = memcmp(r + 1, call, (size_t)n);
  return c != 0 ? c : stored - length;
}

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

    /* Every record before low is below the call sign; the record at high, when high <= last, is
     * at or above it. */
    long low = first, high = last + 1;
    while (high - low > kTail) {
      long middle = low + (high - low) / 2;
      if (pread(db.data, block, kRecordSize, (off_t)middle * kRecordSize) == kRecordSize &&
          compareCall(block, call, length) < 0) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    int found = 0, stop = 0;
    long count = high - low + 1 + kRunAhead;
    for (long record = low; record <= last && !stop && record >= 0;) {
      if (count > last - record + 1) count = last - record + 1;
      if (count > kBlockRecords) count = kBlockRecords;
      ssize_t bytes =
          pread(db.data, block, (size_t)(count * kRecordSize), (off_t)record * kRecordSize);
      if (bytes <= 0) break;
      long complete = bytes / kRecordSize;
      for (long k = 0; k < complete; ++k) {
        const unsigned char* r = block + k * kRecordSize;
        int c = compareCall(r, call, length);
        if (c == 0) {
          found = 1;
          writeRecord(r, call, length);
        } else if (c > 0) {
          stop = 1;
          break;
        }
      }
      if (complete < count) break;
      record += count;
      count = kBlockRecords;
    }
    if (!found) notFound(call, length);
  }
  close(db.data);
  flushOut();
  return 0;
}
