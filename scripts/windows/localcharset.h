/* locale_charset for FreeXL on MinGW: see iconv.c. */
#ifndef GLYPHORA_LOCALCHARSET_H
#define GLYPHORA_LOCALCHARSET_H

#ifdef __cplusplus
extern "C" {
#endif

const char* locale_charset(void);

#ifdef __cplusplus
}
#endif

#endif
