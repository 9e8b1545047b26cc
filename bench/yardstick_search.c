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
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#ifndef BANNER
#error "compile with -DBANNER='\"...\"', dx's banner line"
#endif

enum { kRecordSize = 159, kBlockRecords = 65536 / kRecordSize, kTail = 24, kRunAhead = 8 };

static unsigned char block[kBlockRecords * kRecordSize];
static char out[128];
static int outCount;

static void flushOut(void) {
  if (outCount > 0 && write(1, out, (size_t)outCount) < 0) _exit(1);
  outCount = 0;
}

static void put(const char* text, int n) {
  for (int i = 0; i < n; ++i) {
    out[outCount++] = text[i];
    if (outCount == (int)sizeof out) flushOut();
  }
}

static void putText(const char* text) { put(text, (int)strlen(text)); }

static int prefixLength(const char* call, int length) {
  if (length < 2) return 2;
  char a = call[0], b = call[1];
  if (a == 'V' && (b == 'A' || b == 'E' || b == 'Y')) return 4;
  static const char kThree[] = "DLEAELHBHLUAUBVKVPY2Y3Y4Y6ZFZK";
  for (int i = 0; kThree[i] != '\0'; i += 2) {
    if (kThree[i] == a && kThree[i + 1] == b) return 3;
  }
  return 2;
}

static const char* parseNumber(const char* p, const char* end, long* value) {
  while (p < end && (unsigned char)*p <= 32) ++p;
  int negative = p < end && *p == '-';
  if (p < end && (*p == '-' || *p == '+')) ++p;
  long v = 0;
  while (p < end && *p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
  *value = negative ? -v : v;
  return p;
}

static void notFound(const char* call, int length) {
  putText("\r\n");
  put(call, length);
  putText(" - not found.\r\n\r\n");
}

/* The record's call sign against `call`, in byte order: below 0, 0 or above 0. */
static int compareCall(const unsigned char* r, const char* call, int length) {
  int stored = r[0] < 7 ? r[0] : 7;
  int n = stored < length ? stored : length;
  int c = memcmp(r + 1, call, (size_t)n);
  return c != 0 ? c : stored - length;
}

int main(int argc, char** argv) {
  char directory[600];
  int fd = open("kivlo.cfg", O_RDONLY);
  if (fd < 0) return 3;
  ssize_t got = read(fd, directory, 512);
  close(fd);
  int dirLength = 0;
  while (dirLength < got && directory[dirLength] != '\r' && directory[dirLength] != '\n')
    ++dirLength;
  if (dirLength == 0 || directory[dirLength - 1] != '/') directory[dirLength++] = '/';

  char path[700];
  memcpy(path, directory, (size_t)dirLength);
  memcpy(path + dirLength, "dx.dat", 7);
  int data = open(path, O_RDONLY);
  if (data < 0) return 2;

  for (int a = 5; a < argc; ++a) {
    putText("\r\n" BANNER "\r\n");
    char call[8];
    int length = 0;
    for (const char* s = argv[a]; *s != '\0' && length < 7; ++s) {
      call[length++] = *s >= 'a' && *s <= 'z' ? (char)(*s - 32) : *s;
    }
    if (length == 0) {
      notFound(call, 0);
      continue;
    }
    int prefix = prefixLength(call, length);
    if (prefix > length) prefix = length;
    char* p = path + dirLength;
    memcpy(p, "idx/", 4), p += 4;
    *p++ = call[0];
    *p++ = '/';
    memcpy(p, call, (size_t)prefix), p += prefix;
    memcpy(p, ".idx", 5);
    int index = open(path, O_RDONLY);
    if (index < 0) {
      notFound(call, length);
      continue;
    }
    char numbers[64];
    ssize_t n = read(index, numbers, sizeof numbers);
    close(index);
    long first, last;
    const char* q = parseNumber(numbers, numbers + (n > 0 ? n : 0), &first);
    parseNumber(q, numbers + (n > 0 ? n : 0), &last);

    /* Every record before low is below the call sign; the record at high, when high <= last, is
     * at or above it. */
    long low = first, high = last + 1;
    while (high - low > kTail) {
      long middle = low + (high - low) / 2;
      if (pread(data, block, kRecordSize, (off_t)middle * kRecordSize) == kRecordSize &&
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
          pread(data, block, (size_t)(count * kRecordSize), (off_t)record * kRecordSize);
      if (bytes <= 0) break;
      long complete = bytes / kRecordSize;
      for (long k = 0; k < complete; ++k) {
        const unsigned char* r = block + k * kRecordSize;
        int c = compareCall(r, call, length);
        if (c == 0) {
          found = 1;
          putText("\r\nInfo on: ");
          put(call, length);
          putText("\r\n");
          int infoLength = r[8] < 150 ? r[8] : 150;
          for (int i = 0; i < infoLength; ++i) {
            if (r[9 + i] == '|') {
              putText("\r\n");
            } else {
              put((const char*)r + 9 + i, 1);
            }
          }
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
  close(data);
  flushOut();
  return 0;
}
