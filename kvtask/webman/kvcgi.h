// CGI request library shared by the settings pages.
//
// The library owns `main` (kvcgi_main.cpp): it captures the CGI environment,
// parses the form data of a GET or POST request into a list of entries and
// then calls the page's own `cgiMain(argc, argv)` with the process's
// arguments unchanged.  Programs that keep their own `main` (the wallpaper
// programs) call cgiInit() and cgiFreeResources() themselves; the static
// library's object holding `main` is then never linked in.
//
// Values are C strings: a field whose decoded value contains a zero byte is
// seen, by every getter and by the capture file, as the text before it.
#pragma once

#include <cstdio>

// Environment of the request.  Never null: an unset variable reads as "".
extern char *cgiServerSoftware;
extern char *cgiServerName;
extern char *cgiGatewayInterface;
extern char *cgiServerProtocol;
extern char *cgiServerPort;
extern char *cgiRequestMethod;
extern char *cgiPathInfo;
extern char *cgiPathTranslated;
extern char *cgiScriptName;
extern char *cgiQueryString;
extern char *cgiRemoteHost;
extern char *cgiRemoteAddr;
extern char *cgiAuthType;
extern char *cgiRemoteUser;
extern char *cgiRemoteIdent;
extern char *cgiContentType;        // CONTENT_TYPE up to its first ';'
extern char *cgiMultipartBoundary;  // "boundary=" parameter, "" when absent
extern char *cgiAccept;
extern char *cgiUserAgent;
extern char *cgiReferrer;
extern char *cgiCookie;

enum { cgiContentTypeMax = 1024 };  // bytes of cgiContentTypeData
extern char cgiContentTypeData[cgiContentTypeMax];

// CONTENT_LENGTH (0 when unset, not a number or negative; a value beyond
// the int range reads as INT_MAX); for GET the length of the query string.
extern int cgiContentLength;

// Bounds of a request.  A URL-encoded POST body longer than cgiFormBodyMax
// is refused (cgiParseMemory) before any of it is read; the in-memory parts
// of a multipart body together are held to the same bound.  cgiUploadMax
// is the upload budget of the whole request: its file parts together keep
// at most cgiUploadMax bytes.  A first file part over it keeps
// cgiUploadMax + 1 bytes (the rest of its part is read and dropped), so a
// size check against the limit still refuses it; a later file part that
// passes what is left of the budget refuses the request (cgiParseMemory).
// With cgiUploadMax 0 or less the program takes no upload: file parts are
// read and dropped and make no entry.  Programs set cgiUploadMax before
// cgiInit.  An uploaded file's spool is unlinked as soon as it is made: its
// tfileName ("/proc/self/fd/<n>") is valid in this process until
// cgiFreeResources.
enum { cgiFormBodyMax = 1024 * 1024 };
constexpr long long cgiUploadMaxDefault = 64LL * 1024 * 1024;
extern long long cgiUploadMax;

extern FILE *cgiIn;           // request body
extern FILE *cgiOut;          // every reply goes here
extern int cgiRestored;       // 1 while the environment comes from a capture file
extern int cgiHexValue[256];  // value of each byte as a hex digit, 0 for non-digits

typedef struct cgiFormEntryStruct {
    char *attr;         // field name, URL-decoded
    char *value;        // field value, URL-decoded; "" for an uploaded file
    int valueLength;    // strlen(value); for an upload the file's size
    char *fileName;     // upload's file name, else ""
    char *contentType;  // upload part's content type, else ""
    char *tfileName;    // temporary file holding an upload, else ""
    struct cgiFormEntryStruct *next;
} cgiFormEntry;

extern cgiFormEntry *cgiFormEntryFirst;

// Cursor of the entry lookup: name sought and next entry to test.
extern const char *cgiFindTarget;
extern cgiFormEntry *cgiFindPos;

typedef enum {
    cgiFormSuccess = 0,
    cgiFormTruncated = 1,
    cgiFormBadType = 2,
    cgiFormEmpty = 3,
    cgiFormNotFound = 4,
    cgiFormConstrained = 5,
    cgiFormNoSuchChoice = 6,
    cgiFormMemory = 7,
    cgiFormNoFileName = 8,
    cgiFormNoContentType = 9,
    cgiFormNotAFile = 10,
    cgiFormOpenFailed = 11,
    cgiFormIO = 12,
    cgiFormEOF = 13
} cgiFormResultType;

typedef enum { cgiParseSuccess = 0, cgiParseMemory = 1, cgiParseIO = 2 } cgiParseResultType;

typedef enum {
    cgiEnvironmentIO = 0,
    cgiEnvironmentMemory = 1,
    cgiEnvironmentSuccess = 2,
    cgiEnvironmentWrongVersion = 3
} cgiEnvironmentResultType;

typedef enum { cgiUnescapeSuccess = 0, cgiUnescapeMemory = 1 } cgiUnescapeResultType;
typedef enum { cgiEscapeRest = 0, cgiEscapeFirst = 1, cgiEscapeSecond = 2 } cgiEscapeState;

typedef struct cgiFileStruct {
    FILE *in;
} cgiFile;
typedef cgiFile *cgiFilePtr;

// Supplied by each page; called once by `main` after parsing.
int cgiMain(int argc, char **argv);

// ---- life cycle (what `main` does around cgiMain) ----

// Captures the environment and parses the request body from `in` (replies go
// to `out`).  On failure nothing parsed is kept.
cgiParseResultType cgiInit(FILE *in = stdin, FILE *out = stdout);
// Frees every entry, removes the temporary upload files and, after a
// restore, the restored environment texts.
void cgiFreeResources(void);

// Parses `length` bytes of URL-encoded pairs and appends them to the entry
// list (used for the query string and form POST bodies).
cgiParseResultType cgiParseFormText(const char *data, int length);

// ---- getters ----
cgiFormResultType cgiFormString(const char *name, char *result, int max);
cgiFormResultType cgiFormStringNoNewlines(const char *name, char *result, int max);
cgiFormResultType cgiFormStringSpaceNeeded(const char *name, int *result);
cgiFormResultType cgiFormStringMultiple(const char *name, char ***ptrToStringArray);
void cgiStringArrayFree(char **stringArray);
cgiFormResultType cgiFormInteger(const char *name, int *result, int defaultV);
cgiFormResultType cgiFormIntegerBounded(const char *name, int *result, int min, int max,
                                        int defaultV);
cgiFormResultType cgiFormDouble(const char *name, double *result, double defaultV);
cgiFormResultType cgiFormDoubleBounded(const char *name, double *result, double min, double max,
                                       double defaultV);
cgiFormResultType cgiFormSelectSingle(const char *name, const char *const *choicesText,
                                      int choicesTotal, int *result, int defaultV);
cgiFormResultType cgiFormSelectMultiple(const char *name, const char *const *choicesText,
                                        int choicesTotal, int *result, int *invalid);
cgiFormResultType cgiFormCheckboxSingle(const char *name);
cgiFormResultType cgiFormCheckboxMultiple(const char *name, const char *const *valuesText,
                                          int valuesTotal, int *result, int *invalid);
cgiFormResultType cgiFormRadio(const char *name, const char *const *radioText, int radioTotal,
                               int *result, int defaultV);
cgiFormResultType cgiFormEntries(char ***ptrToStringArray);

// ---- uploads ----
cgiFormResultType cgiFormFileName(const char *name, char *result, int resultSpace);
cgiFormResultType cgiFormFileContentType(const char *name, char *result, int resultSpace);
cgiFormResultType cgiFormFileSize(const char *name, int *sizeP);
cgiFormResultType cgiFormFileOpen(const char *name, cgiFilePtr *cfpp);
cgiFormResultType cgiFormFileRead(cgiFilePtr cfp, char *buffer, int bufferSize, int *gotP);
cgiFormResultType cgiFormFileClose(cgiFilePtr cfp);

// ---- cookies ----
cgiFormResultType cgiCookieString(const char *name, char *value, int space);
cgiFormResultType cgiCookieInteger(const char *name, int *result, int defaultV);
cgiFormResultType cgiCookies(char ***ptrToStringArray);

// ---- headers and escapes (all written to cgiOut) ----
void cgiHeaderCookieSetString(const char *name, const char *value, int secondsToLive,
                              const char *path, const char *domain);
void cgiHeaderCookieSetInteger(const char *name, int value, int secondsToLive, const char *path,
                               const char *domain);
void cgiHeaderLocation(const char *redirectUrl);
void cgiHeaderStatus(int status, const char *statusMessage);
void cgiHeaderContentType(const char *mimeType);
cgiFormResultType cgiHtmlEscapeData(const char *data, int len);
cgiFormResultType cgiHtmlEscape(const char *s);
cgiFormResultType cgiValueEscapeData(const char *data, int len);
cgiFormResultType cgiValueEscape(const char *s);

// ---- capture file ----
cgiEnvironmentResultType cgiWriteEnvironment(const char *filename);
cgiEnvironmentResultType cgiReadEnvironment(const char *filename);
