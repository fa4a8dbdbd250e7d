// Interface of the appliance maker's web libraries as the wallpaper programs
// use them: the request agent O_WEB_REQUEST (form fields, the restored web
// session and its user), the file and picture helpers, the ini store and the
// receiving of posted files.  Written from what the two programs rely on.
//
// The programs link the maker's shared library at run time; this header is
// all they know of it.  On this machine standins/makerlibs builds a library
// of this interface (installed only with the stand-ins).
#pragma once

#include <cstddef>
#include <string>

constexpr int KV_SESSION_LOST = -256;  // Resume_Login: no valid session

// Upload target handed to Receive_Posted_Files (48 bytes): mode 1 stores the
// posted file into pszDir; iCount is how many files may be stored.
struct RECV_TARGET {
    int iMode;
    int iPad;
    const char *pszDir;
    int iCount;
    char reserved[28];
};
static_assert(sizeof(RECV_TARGET) == 48, "upload target is 48 bytes");

class O_WEB_REQUEST {
public:
    // iCookieSession: the session id may also come from the cookie "sid"
    // (else only from the form field "sid").  iAcceptFiles: the request may
    // carry posted files (the agent's integer handed to Receive_Posted_Files).
    O_WEB_REQUEST(int iCookieSession, int iAcceptFiles);
    ~O_WEB_REQUEST();
    O_WEB_REQUEST(const O_WEB_REQUEST &) = delete;
    O_WEB_REQUEST &operator=(const O_WEB_REQUEST &) = delete;

    // Restores the web session: 0 on success (the user name is then known),
    // KV_SESSION_LOST when the request carries no valid session, else the
    // negated system error number (store unreadable or unsafe, request body
    // unreadable).  iLevel 0: any logged-in user.
    int Resume_Login(int iLevel);

    // A form field's text, or nullptr when absent.
    const char *Fetch_Field(const char *pszName);
    // A form field as an integer: 0 and *value set, or -1 when absent or not
    // a number.
    int Fetch_Int_Field(const char *pszName, int &iValue);

    // The session's user ("" until Resume_Login succeeded).
    const char *User_Name() const { return m_user.c_str(); }
    // The integer handed on to Receive_Posted_Files.
    int Upload_Handle() const { return m_accept_files; }

private:
    int m_cookie_session;
    int m_accept_files;
    int m_parse_error;  // negated errno when the request could not be read
    std::string m_user;
};

// Sends the picture folder/name as the reply (content type, length and the
// bytes on standard output), scaled to fit resize x resize when resize > 0.
// 0 when sent; -2 missing file, -22 bad parameters or not a picture, another
// negative number for other failures.
int Send_Scaled_Image(const char *pszFolder, const char *pszName, int iResize);

// iType 1: the user's home share, with a trailing '/', into buf (size
// bytes).  0, or the negated system error number.
int Lookup_Home_Share(int iType, const char *pszUser, int iSize, char *pszBuf);

// The real folder of a path (a new text in *ppszReal, freed by the caller).
// Only folders inside a share of the session's user resolve; 0, or the
// negated system error number (-EACCES outside the shares or without a
// session).
int Resolve_Real_Dir(const char *pszPath, char **ppszReal);

// "folder/name" as a new text in *ppszPath (freed by the caller); 0 or -EINVAL.
int Join_Dir_And_Name(const char *pszDir, const char *pszName, char **ppszPath);

// Greater than 0 when the file is a picture, its header decoded (1 JPEG,
// 2 PNG, 3 GIF, 4 BMP),
// 0 when it is not, the negated system error number when it cannot be read.
int Check_Image_Kind(const char *pszPath);

// Copies a file (mode kept, target replaced, symlinks not followed); 0 or
// the negated system error number.  The last two arguments are unused.
int Clone_Disk_File(const char *pszFrom, const char *pszTo, void *pReserved1, void *pReserved2);

// Gives a picture (a name in the folder, or a path) its collection name
// "WallPaper_<n>.<ext>" in the folder, n one more than the highest number
// there; never replaces a file.  0, or the negated system error number.
int Stamp_Image_Name(const char *pszFolder, const char *pszPicture);

// Sets "key = value" in [section] of an ini file (created when missing),
// replacing the file whole.  0, or the negated system error number.
int Store_Ini_Text(const char *pszFile, const char *pszSection, const char *pszKey,
                   const char *pszValue);

// Stores the request's posted file into target->pszDir under a safe base
// name of the client's file name (never replacing a file there) and gives
// that name (a new text in *ppszName, freed by the caller).  0, or an error
// number (negative: nothing is left stored).
// The maker's library exports it under the C++ name that spells the
// target's tag as _RECV_TARGET_; the label keeps that link name, so the
// programs load against the maker's library as they are.
int Receive_Posted_Files(
    int iHandle, const char *pszUser, const RECV_TARGET *pTarget,
    char **ppszName) __asm__("_Z20Receive_Posted_FilesiPKcPK13_RECV_TARGET_PPc");
