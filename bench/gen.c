/* Writes a synthetic DX database and the files that the benchmark runs against it.
 *
 * One file, as each of the bench's C programs is, so that run.sh builds it with a single cc call
 * and nothing of the project's own code takes part in making the data it is measured on.
 *
 *   gen RECORDS SEED DIR BANNER
 *
 * Everything written depends only on RECORDS and SEED. Into DIR:
 *   dx.txt          the `dxdb build` source, records in a shuffled order
 *   export.tsv      "CALL<TAB>info" a line, sorted by call sign (byte order), each call sign's
 *                   records in source order: the file look(1) and grep search
 *   dx.sql          the same records for the sqlite3 shell, in source order, with an index on
 *                   the call sign
 *   calls1.txt, calls50.txt     the query sets, one call sign a line
 *   expect1.tsv, expect50.tsv   the records each set must find, in export order
 *   expect1.out, expect50.out   the exact bytes dx writes for each set (BANNER is its banner
 *                               line)
 *   expect1.mail, expect50.mail what kivlo appends for each set after its four opening lines
 *   request50.txt   a kivlo request file asking for the 50 call signs in its body lines
 *
 * Call signs come from a table of real-world prefix families, weighted roughly by how many
 * stations each country has, with popular heads and call areas much more common than rare
 * ones. The prefix-length rule of the lookup then gives prefixes of 2, 3 and 4 characters and
 * very uneven ranges. Each call sign has 1 to 3 records, each information text 0 to 150 bytes
 * with "|" line breaks. The 50-call set holds 30 hits, 12 misses inside prefixes that exist and
 * 8 misses whose prefix has no index file; the 1-call set is one hit. No query call sign is the
 * tail of another call sign in the database, so that `grep -F "CALL<TAB>"` finds exactly its
 * records.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* ---- deterministic random numbers (splitmix64) ---- */

static uint64_t rngState;

static uint64_t next64(void) {
  uint64_t z = (rngState += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

/* Uniform in [0, n). */
static uint32_t below(uint32_t n) { return (uint32_t)((next64() >> 32) * n >> 32); }

/* Uniform in [0, 1). */
static double unit(void) { return (double)(next64() >> 11) / 9007199254740992.0; }

/* An index in [0, n) that favours the start of a list: the first entries are the popular ones. */
static uint32_t skewed(uint32_t n) {
  double u = unit();
  uint32_t i = (uint32_t)(n * u * u);
  return i < n ? i : n - 1;
}

/* ---- call signs ---- */

/* A family of call signs: one of `heads`, a call-area digit, and `minSuffix` to `maxSuffix`
 * letters. The heads are listed most popular first. */
struct Family {
  int weight;
  const char* heads; /* comma-separated */
  int minSuffix, maxSuffix;
};

static const struct Family kFamilies[] = {
    /* USA */
    {80, "K,W,N", 2, 3},
    {120,
     "KB,KC,KD,KE,KF,KA,KG,KI,KJ,KK,KM,KN,KO,KQ,KR,KS,KT,KU,KV,KW,KX,KY,KZ,WA,WB,WD,WF,"
     "WG,WJ,WK,WN,WQ,WR,WS,WT,WU,WV,WX,WY,WZ,NA,NB,NC,ND,NE,NF,NG,NI,NJ,NK,NM,NN,NO,NQ,NR,"
     "NS,NT,NU,NV,NW,NX,NY,NZ",
     3, 3},
    {30, "AA,AB,AC,AD,AE,AF,AG,AI,AJ,AK,AL", 1, 2},
    {10, "KH,KL,KP", 2, 3},
    /* Japan */
    {110, "JA,JH,JR,JE,JF,JG,JI,JJ,JK,JL,JM,JN,JO,JP,JQ,JS,7K,7L,7M,7N,8J,8N", 3, 3},
    /* Germany: DL has 3-character prefixes */
    {35, "DL", 2, 3},
    {35, "DK,DJ,DF,DG,DH,DB,DC,DD,DO,DM,DA,DP,DR,DN,DQ", 2, 3},
    /* Russia, Ukraine and neighbours: UA and UB have 3-character prefixes */
    {25, "UA", 2, 3},
    {30, "RA,RV,RW,RX,RZ,RU,RK,RN,R,UI,UD,UF,UG,UH,UC,UE", 2, 3},
    {5, "UB", 2, 3},
    {20, "UR,UT,UX,US,UY,UZ,EM,EO,EU,EW", 2, 3},
    /* Western Europe */
    {40, "I,IK,IZ,IW,IU,IN,IS,IT,IO,IR", 2, 3},
    {25, "EA", 2, 3},
    {10, "EB,EC,ED,EE,EF,EG,EH", 2, 3},
    {40, "G,M,2E,GW,GM,GI,GD,GJ,GU,MW,MM,MI,2W,2M", 2, 3},
    {25, "F,FK,FO,FR,FY,FG,FM,FH,FJ,FP,FS,FT,TM", 2, 3},
    {25, "PA,PD,PE,PH,PB,PC,PG,ON,OO,OR,OT,OQ,LX", 2, 3},
    {12, "HB", 2, 3},
    {10, "CT,CS,CR,CU,EI,EJ,TA,TC,ZB", 2, 3},
    /* Central, northern and eastern Europe */
    {25, "SP,SQ,SO,SN,SR,3Z,HF,OK,OL,OM", 2, 3},
    {25, "SM,SA,SK,SL,7S,8S,LA,LB,LC,OH,OG,OF,OI,OZ,OU,OX,OY,TF,JW,JX", 2, 3},
    {40,
     "OE,HA,HG,YO,YP,YR,LZ,YU,YT,9A,S5,E7,Z3,4O,SV,SX,SZ,5B,C4,9H,ER,LY,YL,ES,4L,4K,EK,UN,"
     "EX,EY,EZ",
     2, 3},
    {3, "Y2,Y3,Y4,Y6", 2, 3},
    /* The Americas: VE, VA and VY have 4-character prefixes, VP and ZF 3-character ones */
    {25, "VE,VA,VY", 2, 3},
    {20, "PY,PU,PP,PR,PT,PS,PV,PW,PX,ZV,ZW,ZY,ZZ", 2, 3},
    {25, "LU,LW,LT,CE,CA,XQ,CX,CV,YV,YY,HK,HJ,OA,OB,HC,HD,CP,ZP", 2, 3},
    {20, "XE,XF,CO,CM,CL,HI,J6,J7,J8,J3,V2,V4,8P,9Y,9Z,6Y,HR,YN,TI,HP,TG,YS,V3,C6,PJ,P4", 2, 3},
    {5, "VP,ZF", 2, 3},
    /* Oceania: VK and ZK have 3-character prefixes */
    {20, "VK", 2, 3},
    {5, "ZL,ZM", 2, 3},
    {8, "FK,FO,3D,T2,T3,A3,5W,E5,YJ,H4,P2,V6,V7,V8", 2, 3},
    {2, "ZK", 2, 3},
    /* Asia and Africa: HL and EL have 3-character prefixes */
    {10, "HL", 2, 3},
    {8, "DS,DT,6K,6L", 2, 3},
    {40,
     "BY,BA,BD,BG,BH,BV,BX,HS,E2,YB,YC,YD,YE,DU,DV,DW,VU,AT,9M,9V,9W,XV,3W,XU,XW,A4,A6,A7,"
     "A9,HZ,7Z,4X,4Z,EP,AP,YI,JY,OD,4S,S2,9N,JT",
     2, 3},
    {25,
     "ZS,ZR,ZU,V5,A2,7Q,9J,5H,5Z,5X,9G,5N,TU,TR,TT,6W,3V,7X,CN,SU,ST,ET,5R,3B,D2,9Q,TN,TJ,"
     "TL,TY,TZ,XT,J5,C5,3C,3X,9L,S7,D4,6V",
     2, 3},
    {3, "EL", 2, 3},
};
enum { kFamilyCount = sizeof kFamilies / sizeof kFamilies[0] };

/* Prefixes that none of the families above can produce: call signs with them have no index
 * file. */
static const char* const kAbsentHeads[] = {"P5", "3Y", "BS", "1A", "XZ", "ZD", "VQ", "T8",
                                           "H8", "9U", "4U", "E3", "S9", "CY", "ZA"};

/* How often each call area digit 0 to 9 is used. */
static const double kDigitWeights[10] = {0.05, 0.08, 0.10, 0.10, 0.16,
                                         0.12, 0.12, 0.10, 0.08, 0.09};

struct Heads {
  int count;
  char text[64][3];
};
static struct Heads familyHeads[kFamilyCount];
static int familyWeightTotal;

static void splitHeads(void) {
  for (int f = 0; f < kFamilyCount; ++f) {
    const char* p = kFamilies[f].heads;
    struct Heads* h = &familyHeads[f];
    while (*p != '\0') {
      if (h->count == 64) exit(2);
      int n = 0;
      while (p[n] != '\0' && p[n] != ',') ++n;
      memcpy(h->text[h->count], p, (size_t)n);
      h->text[h->count][n] = '\0';
      ++h->count;
      p += n;
      if (*p == ',') ++p;
    }
    familyWeightTotal += kFamilies[f].weight;
  }
}

static char randomDigit(void) {
  double u = unit();
  for (int d = 0; d < 10; ++d) {
    if (u < kDigitWeights[d]) return (char)('0' + d);
    u -= kDigitWeights[d];
  }
  return '9';
}

static void randomLetters(char* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = (char)('A' + below(26));
}

/* Builds head + digit + suffix into `out` (NUL-terminated); returns its length. */
static int buildCall(char* out, const char* head, int minSuffix, int maxSuffix) {
  int n = (int)strlen(head);
  memcpy(out, head, (size_t)n);
  out[n++] = randomDigit();
  int suffix = minSuffix + (int)below((uint32_t)(maxSuffix - minSuffix + 1));
  randomLetters(out + n, suffix);
  n += suffix;
  out[n] = '\0';
  return n;
}

static int randomCall(char* out) {
  uint32_t w = below((uint32_t)familyWeightTotal);
  int f = 0;
  while (w >= (uint32_t)kFamilies[f].weight) w -= (uint32_t)kFamilies[f].weight, ++f;
  const struct Heads* h = &familyHeads[f];
  return buildCall(out, h->text[skewed((uint32_t)h->count)], kFamilies[f].minSuffix,
                   kFamilies[f].maxSuffix);
}

/* The prefix-length rule of the lookup. */
static int prefixLength(const char* call, int length) {
  if (length < 2) return 2;
  char a = call[0], b = call[1];
  if (a == 'V' && (b == 'A' || b == 'E' || b == 'Y')) return 4;
  static const char* const kThree[] = {"DL", "EA", "EL", "HB", "HL", "UA", "UB", "VK",
                                       "VP", "Y2", "Y3", "Y4", "Y6", "ZF", "ZK"};
  for (size_t i = 0; i < sizeof kThree / sizeof kThree[0]; ++i) {
    if (kThree[i][0] == a && kThree[i][1] == b) return 3;
  }
  return 2;
}

/* A call sign or prefix of up to 7 characters packed into one number, for the hash sets. */
static uint64_t pack(const char* text, int length) {
  uint64_t key = (uint64_t)length;
  for (int i = 0; i < length; ++i) key |= (uint64_t)(unsigned char)text[i] << (8 * (i + 1));
  return key;
}

struct Set {
  uint64_t* slots; /* 0 = empty */
  uint32_t* values;
  uint32_t mask;
};

static void setInit(struct Set* s, uint32_t capacityPowerOfTwo) {
  s->slots = calloc(capacityPowerOfTwo, sizeof *s->slots);
  s->values = calloc(capacityPowerOfTwo, sizeof *s->values);
  s->mask = capacityPowerOfTwo - 1;
  if (s->slots == NULL || s->values == NULL) exit(2);
}

static uint32_t slotOf(const struct Set* s, uint64_t key) {
  uint64_t h = key * 0x9E3779B97F4A7C15ull;
  uint32_t i = (uint32_t)(h >> 40) & s->mask;
  while (s->slots[i] != 0 && s->slots[i] != key) i = (i + 1) & s->mask;
  return i;
}

static int setFind(const struct Set* s, uint64_t key, uint32_t* value) {
  uint32_t i = slotOf(s, key);
  if (s->slots[i] == 0) return 0;
  if (value != NULL) *value = s->values[i];
  return 1;
}

static void setPut(struct Set* s, uint64_t key, uint32_t value) {
  uint32_t i = slotOf(s, key);
  s->slots[i] = key;
  s->values[i] = value;
}

/* ---- information texts ---- */

static const char* const kNames[] = {
    "Hans", "Ann",  "Kenji", "Maria", "Olli", "Pierre", "Jose", "Ivan",  "Bob",  "Sue",  "Tom",
    "Yuki", "Lars", "Piet",  "Marco", "Ewa",  "Raj",    "Chen", "Ahmed", "Nils", "Karl", "Rosa"};
static const char* const kTowns[] = {"Berlin", "Osaka",  "Denver", "Lyon",    "Turin",  "Perth",
                                     "Bergen", "Gdansk", "Quito",  "Nairobi", "Recife", "Tartu",
                                     "Cork",   "Split",  "Omsk",   "Austin",  "Hilo",   "Suva"};
static const char* const kBands[] = {"160m", "80m", "40m", "30m", "20m", "17m",
                                     "15m",  "12m", "10m", "6m",  "2m"};
static const char* const kModes[] = {"CW", "SSB", "FT8", "FT4", "RTTY", "PSK31", "SSTV", "FM"};
static const char* const kQsl[] = {"QSL via bureau",         "QSL direct only",      "LoTW only",
                                   "eQSL and LoTW",          "OQRS preferred",       "No QSL",
                                   "QSL via buro or direct", "Green stamps welcome", "SASE please"};
static const char* const kContinents[] = {"EU", "AS", "AF", "NA", "SA", "OC", "AN"};
static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

#define PICK(list) (list[below(sizeof list / sizeof list[0])])

/* One piece of an information text, written to `out`; returns its length (at most 60). */
static int infoPiece(char* out) {
  char call[8];
  switch (below(11)) {
    case 0:
      randomCall(call);
      return sprintf(out, "QSL via %s", call);
    case 1:
      return sprintf(out, "%s", PICK(kQsl));
    case 2:
      return sprintf(out, "Op %s", PICK(kNames));
    case 3:
      return sprintf(out, "QTH %s", PICK(kTowns));
    case 4:
      return sprintf(out, "Grid %c%c%u%u%c%c", 'A' + below(18), 'A' + below(18), below(10),
                     below(10), 'a' + below(24), 'a' + below(24));
    case 5:
      return sprintf(out, "IOTA %s-%03u", PICK(kContinents), 1 + below(250));
    case 6:
      return sprintf(out, "Active %s %s", PICK(kBands), PICK(kModes));
    case 7:
      return sprintf(out, "CQ zone %u, ITU zone %u", 1 + below(40), 1 + below(90));
    case 8:
      return sprintf(out, "Licensed since %u", 1950 + below(75));
    case 9:
      return sprintf(out, "DXpedition %u-%u %s %u", 1 + below(14), 15 + below(14), PICK(kMonths),
                     2000 + below(26));
    default:
      randomCall(call);
      return sprintf(out, "Manager %s, pilot %s", call, PICK(kNames));
  }
}

/* Writes an information text of 0 to 150 bytes into `out`; returns its length. */
static int infoText(char* out) {
  if (below(100) < 6) return 0;
  int pieces = 1 + (int)below(6);
  int n = 0;
  char piece[64];
  for (int i = 0; i < pieces; ++i) {
    int m = infoPiece(piece);
    int join = i == 0 ? 0 : 2;
    if (n + join + m > 150) break;
    if (i > 0) {
      if (below(3) == 0) {
        memcpy(out + n, ", ", 2);
      } else {
        out[n] = '|';
        join = 1;
      }
      n += join;
    }
    memcpy(out + n, piece, (size_t)m);
    n += m;
  }
  if (n < 150 && below(8) == 0) out[n++] = '|';
  return n;
}

/* ---- the database ---- */

struct Call {
  char text[8];
  uint8_t length;
  uint8_t prefixLength;
  uint8_t records;
};

struct Record {
  uint32_t call; /* index into calls */
  uint32_t info; /* offset into the text pool */
  uint8_t infoLength;
};

static struct Call* calls;
static uint32_t callCount;
static struct Record* records; /* in source order after the shuffle */
static uint32_t recordCount;
static char* pool;
static uint32_t* exportOrder; /* indices into records, sorted for the export */

static int compareCalls(const struct Call* a, const struct Call* b) {
  int n = a->length < b->length ? a->length : b->length;
  int c = memcmp(a->text, b->text, (size_t)n);
  if (c != 0) return c;
  return (int)a->length - (int)b->length;
}

static int compareForExport(const void* pa, const void* pb) {
  uint32_t a = *(const uint32_t*)pa, b = *(const uint32_t*)pb;
  int c = compareCalls(&calls[records[a].call], &calls[records[b].call]);
  if (c != 0) return c;
  return a < b ? -1 : a > b;
}

static FILE* create(const char* dir, const char* name) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s", dir, name);
  FILE* f = fopen(path, "wb");
  if (f == NULL) {
    perror(path);
    exit(2);
  }
  return f;
}

static void finish(FILE* f) {
  if (ferror(f) || fclose(f) != 0) {
    perror("write");
    exit(2);
  }
}

/* True when some call sign of the database other than `text` ends with `text`. */
static int isTailOfAnother(const char* text, int length) {
  for (uint32_t i = 0; i < callCount; ++i) {
    const struct Call* c = &calls[i];
    if (c->length > length && memcmp(c->text + c->length - length, text, (size_t)length) == 0)
      return 1;
  }
  return 0;
}

static struct Set callSet, prefixSet;

static int inDatabase(const char* text, int length) {
  return setFind(&callSet, pack(text, length), NULL);
}

static int prefixExists(const char* text, int length) {
  int p = prefixLength(text, length);
  if (p > length) p = length;
  return setFind(&prefixSet, pack(text, p), NULL);
}

struct Query {
  char text[8];
  int length;
  int hit; /* index into calls, or -1 */
};

static int alreadyChosen(const struct Query* q, int n, const char* text) {
  for (int i = 0; i < n; ++i) {
    if (strcmp(q[i].text, text) == 0) return 1;
  }
  return 0;
}

static void chooseHit(struct Query* q, int n) {
  for (;;) {
    uint32_t c = below(callCount);
    if (alreadyChosen(q, n, calls[c].text) || isTailOfAnother(calls[c].text, calls[c].length))
      continue;
    memcpy(q[n].text, calls[c].text, sizeof q[n].text);
    q[n].length = calls[c].length;
    q[n].hit = (int)c;
    return;
  }
}

/* A call sign that is not in the database, in the prefix of a call sign that is. */
static void choosePrefixMiss(struct Query* q, int n) {
  for (;;) {
    const struct Call* c = &calls[below(callCount)];
    char text[8];
    memcpy(text, c->text, sizeof text);
    int keep = c->prefixLength < c->length ? c->prefixLength : c->length;
    /* Change the letters after the call area digit, keeping the prefix itself. */
    int from = keep;
    while (from < c->length && text[from] >= '0' && text[from] <= '9') ++from;
    if (from >= c->length) continue;
    randomLetters(text + from, c->length - from);
    if (inDatabase(text, c->length) || !prefixExists(text, c->length) ||
        alreadyChosen(q, n, text) || isTailOfAnother(text, c->length)) {
      continue;
    }
    memcpy(q[n].text, text, sizeof text);
    q[n].length = c->length;
    q[n].hit = -1;
    return;
  }
}

/* A call sign whose prefix has no index file. */
static void chooseAbsentPrefixMiss(struct Query* q, int n) {
  for (;;) {
    char text[8];
    int length = buildCall(text, PICK(kAbsentHeads), 2, 3);
    if (prefixExists(text, length) || alreadyChosen(q, n, text) || isTailOfAnother(text, length))
      continue;
    memcpy(q[n].text, text, sizeof text);
    q[n].length = length;
    q[n].hit = -1;
    return;
  }
}

static void writeQueryFiles(const char* dir, const struct Query* q, int n, const char* banner) {
  char name[64];
  snprintf(name, sizeof name, "calls%d.txt", n);
  FILE* list = create(dir, name);
  for (int i = 0; i < n; ++i) fprintf(list, "%s\n", q[i].text);
  finish(list);

  /* The records found, in export order. */
  snprintf(name, sizeof name, "expect%d.tsv", n);
  FILE* tsv = create(dir, name);
  for (uint32_t i = 0; i < recordCount; ++i) {
    const struct Record* r = &records[exportOrder[i]];
    for (int k = 0; k < n; ++k) {
      if (q[k].hit == (int)r->call) {
        fprintf(tsv, "%s\t%.*s\n", calls[r->call].text, (int)r->infoLength, pool + r->info);
        break;
      }
    }
  }
  finish(tsv);

  /* dx's output: per call sign a line end, the banner line, then the report. kivlo's reply
   * holds the same reports one after the other, then "/EX" on a line of its own. The records of
   * a call sign follow each other in the database in source order, as in the export. */
  snprintf(name, sizeof name, "expect%d.out", n);
  FILE* out = create(dir, name);
  snprintf(name, sizeof name, "expect%d.mail", n);
  FILE* mail = create(dir, name);
  int lineOpen = 0;
  for (int k = 0; k < n; ++k) {
    fprintf(out, "\r\n%s\r\n", banner);
    if (q[k].hit < 0) {
      fprintf(out, "\r\n%s - not found.\r\n\r\n", q[k].text);
      fprintf(mail, "\r\n%s - not found.\r\n\r\n", q[k].text);
      lineOpen = 0;
      continue;
    }
    for (uint32_t i = 0; i < recordCount; ++i) {
      const struct Record* r = &records[exportOrder[i]];
      if ((int)r->call != q[k].hit) continue;
      fprintf(out, "\r\nInfo on: %s\r\n", q[k].text);
      fprintf(mail, "\r\nInfo on: %s\r\n", q[k].text);
      lineOpen = 0;
      for (int j = 0; j < r->infoLength; ++j) {
        char ch = pool[r->info + (uint32_t)j];
        if (ch == '|') {
          fputs("\r\n", out);
          fputs("\r\n", mail);
          lineOpen = 0;
        } else {
          fputc(ch, out);
          fputc(ch, mail);
          lineOpen = 1;
        }
      }
    }
  }
  fprintf(mail, "%s/EX\r\n", lineOpen ? "\r\n" : "");
  finish(out);
  finish(mail);
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: gen RECORDS SEED DIR BANNER\n");
    return 2;
  }
  uint32_t wanted = (uint32_t)strtoul(argv[1], NULL, 10);
  rngState = strtoull(argv[2], NULL, 10);
  const char* dir = argv[3];
  const char* banner = argv[4];
  if (wanted == 0 || wanted > 20000000) {
    fprintf(stderr, "gen: RECORDS must be 1 to 20000000\n");
    return 2;
  }
  splitHeads();

  calls = malloc(sizeof *calls * wanted);
  records = malloc(sizeof *records * wanted);
  pool = malloc((size_t)wanted * 151);
  exportOrder = malloc(sizeof *exportOrder * wanted);
  if (calls == NULL || records == NULL || pool == NULL || exportOrder == NULL) return 2;
  uint32_t capacity = 1024;
  while (capacity < wanted * 2) capacity *= 2;
  setInit(&callSet, capacity);
  setInit(&prefixSet, 65536);

  /* Call signs and their records, grouped by call sign. */
  uint32_t poolUsed = 0;
  while (recordCount < wanted) {
    struct Call c;
    memset(&c, 0, sizeof c);
    c.length = (uint8_t)randomCall(c.text);
    if (inDatabase(c.text, c.length)) continue;
    c.prefixLength = (uint8_t)prefixLength(c.text, c.length);
    uint32_t roll = below(100);
    c.records = roll < 55 ? 1 : roll < 85 ? 2 : 3;
    if (c.records > wanted - recordCount) c.records = (uint8_t)(wanted - recordCount);
    setPut(&callSet, pack(c.text, c.length), callCount);
    int p = c.prefixLength < c.length ? c.prefixLength : c.length;
    setPut(&prefixSet, pack(c.text, p), 1);
    for (int k = 0; k < c.records; ++k) {
      struct Record* r = &records[recordCount++];
      r->call = callCount;
      r->info = poolUsed;
      r->infoLength = (uint8_t)infoText(pool + poolUsed);
      poolUsed += r->infoLength;
    }
    calls[callCount++] = c;
  }

  /* The source order: a shuffle of all records. */
  for (uint32_t i = recordCount - 1; i > 0; --i) {
    uint32_t j = below(i + 1);
    struct Record t = records[i];
    records[i] = records[j];
    records[j] = t;
  }

  FILE* source = create(dir, "dx.txt");
  fprintf(source, "# Synthetic DX database: %u records, seed %s\n", recordCount, argv[2]);
  for (uint32_t i = 0; i < recordCount; ++i) {
    const struct Record* r = &records[i];
    if (r->infoLength == 0) {
      fprintf(source, "%s\n", calls[r->call].text);
    } else {
      fprintf(source, "%s %.*s\n", calls[r->call].text, (int)r->infoLength, pool + r->info);
    }
  }
  finish(source);

  for (uint32_t i = 0; i < recordCount; ++i) exportOrder[i] = i;
  qsort(exportOrder, recordCount, sizeof *exportOrder, compareForExport);
  FILE* tsv = create(dir, "export.tsv");
  for (uint32_t i = 0; i < recordCount; ++i) {
    const struct Record* r = &records[exportOrder[i]];
    fprintf(tsv, "%s\t%.*s\n", calls[r->call].text, (int)r->infoLength, pool + r->info);
  }
  finish(tsv);

  /* The texts hold no quotes, so they go into SQL as they stand. */
  FILE* sql = create(dir, "dx.sql");
  fputs(
      "PRAGMA journal_mode=OFF;\nBEGIN;\nCREATE TABLE dx(call TEXT NOT NULL, info TEXT NOT "
      "NULL);\n",
      sql);
  for (uint32_t i = 0; i < recordCount; ++i) {
    const struct Record* r = &records[i];
    fprintf(sql, "%s('%s','%.*s')",
            i % 500 == 0 ? (i == 0 ? "INSERT INTO dx VALUES" : ";\nINSERT INTO dx VALUES") : ",",
            calls[r->call].text, (int)r->infoLength, pool + r->info);
  }
  fputs(";\nCREATE INDEX dx_call ON dx(call);\nCOMMIT;\nANALYZE;\n", sql);
  finish(sql);

  /* The query sets. */
  struct Query one[1];
  chooseHit(one, 0);
  writeQueryFiles(dir, one, 1, banner);

  struct Query fifty[50];
  int n = 0;
  while (n < 30) chooseHit(fifty, n), ++n;
  while (n < 42) choosePrefixMiss(fifty, n), ++n;
  while (n < 50) chooseAbsentPrefixMiss(fifty, n), ++n;
  for (int i = 49; i > 0; --i) {
    int j = (int)below((uint32_t)i + 1);
    struct Query t = fifty[i];
    fifty[i] = fifty[j];
    fifty[j] = t;
  }
  writeQueryFiles(dir, fifty, 50, banner);

  /* A request as the BBS hands it over: header and subject end with LF, body lines with CR LF.
   * The subject is empty, so every call sign comes from a body line. */
  FILE* request = create(dir, "request50.txt");
  fputs("SP KIVLO < QQ1AA\n\n", request);
  for (int i = 0; i < 50; ++i) fprintf(request, "%s\r\n", fifty[i].text);
  fputs("\n/EX\n", request);
  finish(request);

  /* A short summary of the prefix ranges, for the README. */
  uint32_t prefixes = 0, largest = 0;
  uint32_t byLength[5] = {0};
  {
    struct Set counts;
    setInit(&counts, 65536);
    uint32_t* sizes = calloc(65536, sizeof *sizes);
    if (sizes == NULL) return 2;
    for (uint32_t i = 0; i < callCount; ++i) {
      int p = calls[i].prefixLength < calls[i].length ? calls[i].prefixLength : calls[i].length;
      uint64_t key = pack(calls[i].text, p);
      uint32_t slot;
      if (!setFind(&counts, key, &slot)) {
        slot = prefixes++;
        setPut(&counts, key, slot);
        ++byLength[p];
      }
      sizes[slot] += calls[i].records;
    }
    for (uint32_t i = 0; i < prefixes; ++i) largest = sizes[i] > largest ? sizes[i] : largest;
    free(sizes);
  }
  fprintf(stderr,
          "gen: %u records, %u call signs, %u prefixes (%u of 2, %u of 3, %u of 4 characters), "
          "largest range %u records\n",
          recordCount, callCount, prefixes, byLength[2], byLength[3], byLength[4], largest);
  return 0;
}
