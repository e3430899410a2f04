/* The part of iconv that FreeXL uses (open, convert, close, and the
 * locale's charset, the system's ANSI code page), for MinGW, which has
 * none, over the system's own code page conversions
 * (MultiByteToWideChar, WideCharToMultiByte). A call converts its whole
 * input or nothing: E2BIG when the output does not fit, EILSEQ for a byte
 * sequence that is not text in the source's code page, EINVAL for a code
 * page it does not know. */
#include "iconv.h"
#include "localcharset.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

enum { UTF16LE = 1200, UTF16BE = 1201 };

struct converter {
  UINT from, to;
};

static int same(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (toupper((unsigned char)*a) != toupper((unsigned char)*b)) return 0;
  return *a == *b;
}

static int starts(const char* s, const char* prefix) {
  for (; *prefix; ++s, ++prefix)
    if (toupper((unsigned char)*s) != toupper((unsigned char)*prefix)) return 0;
  return 1;
}

/* The code page of a charset name, or 0. */
static UINT code_page(const char* name) {
  static const struct {
    const char* name;
    UINT page;
  } names[] = {{"UTF-8", CP_UTF8},        {"UTF8", CP_UTF8},          {"UTF-16LE", UTF16LE},
               {"UTF-16BE", UTF16BE},     {"UTF-16", UTF16LE},        {"UCS-2LE", UTF16LE},
               {"ASCII", 20127},          {"US-ASCII", 20127},        {"MACINTOSH", 10000},
               {"MAC", 10000},            {"SHIFT_JIS", 932},         {"SJIS", 932},
               {"BIG5", 950},             {"GB2312", 936},            {"GBK", 936},
               {"EUC-KR", 949},           {"UHC", 949},               {"KOI8-R", 20866},
               {"KOI8-U", 21866},         {"EUC-JP", 20932},          {"JOHAB", 1361}};
  size_t i;
  char* end;
  unsigned long n;
  for (i = 0; i < sizeof names / sizeof names[0]; ++i)
    if (same(name, names[i].name)) return names[i].page;
  if (starts(name, "ISO-8859-") || starts(name, "ISO8859-")) {
    n = strtoul(strchr(name, '9') + 5, &end, 10);
    return *end == 0 && n >= 1 && n <= 16 ? (UINT)(28590 + n) : 0;
  }
  if (starts(name, "CP") || starts(name, "WINDOWS-")) {
    n = strtoul(name + (starts(name, "CP") ? 2 : 8), &end, 10);
    return *end == 0 && n > 0 && n < 65536 ? (UINT)n : 0;
  }
  return 0;
}

iconv_t iconv_open(const char* to, const char* from) {
  struct converter* c;
  const UINT t = code_page(to), f = code_page(from);
  if (!t || !f) {
    errno = EINVAL;
    return (iconv_t)-1;
  }
  c = (struct converter*)malloc(sizeof *c);
  if (!c) {
    errno = ENOMEM;
    return (iconv_t)-1;
  }
  c->from = f;
  c->to = t;
  return c;
}

int iconv_close(iconv_t cd) {
  free(cd);
  return 0;
}

static void swap_bytes(wchar_t* w, int n) {
  int i;
  for (i = 0; i < n; ++i) w[i] = (wchar_t)(((w[i] & 0xFF) << 8) | ((w[i] >> 8) & 0xFF));
}

size_t iconv(iconv_t cd, char** in, size_t* in_left, char** out, size_t* out_left) {
  const struct converter* c = (const struct converter*)cd;
  wchar_t* wide;
  int n_wide, n_out;
  if (!in || !*in || !in_left || *in_left == 0) return 0; /* no state to flush */
  if (*in_left > 0x3FFFFFFF) {
    errno = E2BIG;
    return (size_t)-1;
  }
  /* Into UTF-16 first. */
  if (c->from == UTF16LE || c->from == UTF16BE) {
    if (*in_left % 2) {
      errno = EINVAL;
      return (size_t)-1;
    }
    n_wide = (int)(*in_left / 2);
    wide = (wchar_t*)malloc((size_t)n_wide * sizeof(wchar_t) + 1);
    if (!wide) {
      errno = ENOMEM;
      return (size_t)-1;
    }
    memcpy(wide, *in, *in_left);
    if (c->from == UTF16BE) swap_bytes(wide, n_wide);
  } else {
    n_wide = MultiByteToWideChar(c->from, MB_ERR_INVALID_CHARS, *in, (int)*in_left, NULL, 0);
    if (n_wide <= 0) {
      errno = EILSEQ;
      return (size_t)-1;
    }
    wide = (wchar_t*)malloc((size_t)n_wide * sizeof(wchar_t));
    if (!wide) {
      errno = ENOMEM;
      return (size_t)-1;
    }
    MultiByteToWideChar(c->from, MB_ERR_INVALID_CHARS, *in, (int)*in_left, wide, n_wide);
  }
  /* Then into the target. */
  if (c->to == UTF16LE || c->to == UTF16BE) {
    const size_t bytes = (size_t)n_wide * 2;
    if (bytes > *out_left) {
      free(wide);
      errno = E2BIG;
      return (size_t)-1;
    }
    if (c->to == UTF16BE) swap_bytes(wide, n_wide);
    memcpy(*out, wide, bytes);
    n_out = (int)bytes;
  } else {
    n_out = WideCharToMultiByte(c->to, 0, wide, n_wide, NULL, 0, NULL, NULL);
    if (n_out <= 0 || (size_t)n_out > *out_left) {
      free(wide);
      errno = n_out <= 0 ? EILSEQ : E2BIG;
      return (size_t)-1;
    }
    WideCharToMultiByte(c->to, 0, wide, n_wide, *out, n_out, NULL, NULL);
  }
  free(wide);
  *in += *in_left;
  *in_left = 0;
  *out += n_out;
  *out_left -= (size_t)n_out;
  return 0;
}

const char* locale_charset(void) {
  static char name[16];
  snprintf(name, sizeof name, "CP%u", GetACP());
  return name;
}
