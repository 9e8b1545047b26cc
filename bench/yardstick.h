/* What the two yardsticks (yardstick.c, yardstick_search.c) share: the output buffer, the
 * reading of kivlo.cfg and of a prefix index file, the call sign as dx takes it, and the report
 * of a record. Each yardstick is one static C program that includes this file; only the way it
 * finds a call sign's records in dx.dat differs between them. Nothing here checks or reports an
 * error beyond what the benchmark's data needs. BANNER is dx's banner line, given when the
 * yardstick is compiled.
 */
#ifndef KIVLO_BENCH_YARDSTICK_H
#define KIVLO_BENCH_YARDSTICK_H

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#ifndef BANNER
#error "compile with -DBANNER='\"...\"', dx's banner line"
#endif

enum { kRecordSize = 159, kBlockRecords = 65536 / kRecordSize };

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

/* The database: `path` holds its directory, of `directoryLength` bytes with the "/" at its end,
 * and room behind it for the name of a file below it. */
struct Database {
  char path[700];
  int directoryLength;
  int data; /* dx.dat */
};

/* Reads line 1 of kivlo.cfg in the current directory and opens dx.dat below it. Returns 0, or
 * the exit status of a failure: 3 without kivlo.cfg, 2 without dx.dat. */
static int openDatabase(struct Database* db) {
  int fd = open("kivlo.cfg", O_RDONLY);
  if (fd < 0) return 3;
  ssize_t got = read(fd, db->path, 512);
  close(fd);
  int length = 0;
  while (length < got && db->path[length] != '\r' && db->path[length] != '\n') ++length;
  if (length == 0 || db->path[length - 1] != '/') db->path[length++] = '/';
  db->directoryLength = length;
  memcpy(db->path + length, "dx.dat", 7);
  db->data = open(db->path, O_RDONLY);
  return db->data < 0 ? 2 : 0;
}

/* The call sign of `argument` as dx takes it: at most 7 bytes, a to z upper-cased. */
static int takeCallSign(const char* argument, char (*call)[8]) {
  int length = 0;
  for (const char* s = argument; *s != '\0' && length < 7; ++s) {
    (*call)[length++] = *s >= 'a' && *s <= 'z' ? (char)(*s - 32) : *s;
  }
  return length;
}

/* Reads the range of the call sign's prefix from its index file. Returns 0 when the prefix has
 * no index file. */
static int readRange(struct Database* db, const char* call, int length, long* first, long* last) {
  int prefix = prefixLength(call, length);
  if (prefix > length) prefix = length;
  char* p = db->path + db->directoryLength;
  memcpy(p, "idx/", 4), p += 4;
  *p++ = call[0];
  *p++ = '/';
  memcpy(p, call, (size_t)prefix), p += prefix;
  memcpy(p, ".idx", 5);
  int index = open(db->path, O_RDONLY);
  if (index < 0) return 0;
  char numbers[64];
  ssize_t n = read(index, numbers, sizeof numbers);
  close(index);
  const char* q = parseNumber(numbers, numbers + (n > 0 ? n : 0), first);
  parseNumber(q, numbers + (n > 0 ? n : 0), last);
  return 1;
}

/* The report of one record of `call`: its "Info on:" line and its text, "|" a line break. */
static void writeRecord(const unsigned char* r, const char* call, int length) {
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
}

#endif
