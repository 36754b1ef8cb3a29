/* korin_encrypt_safe.dll as a Windows host sees it: loaded from beside the
   program with LoadLibrary, its functions found by name and by ordinal, and
   its file operations run over UTF-8 paths against outputs that must be
   written, refused or left byte for byte as they were. Exits non-zero on a
   fault. */
#include <windows.h>

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "check.h"
#include "korin_encrypt_safe.h"

/* GetProcAddress gives an untyped pointer, so the compiler cannot check these types against the
   DLL. Each must repeat its function's parameters and __cdecl by hand. On 32-bit x86 a wrong
   convention would leave the stack pointer off after the call. */
typedef int32_t(__cdecl *file_function)(const char *, size_t, const char *, size_t, const char *,
                                        size_t, unsigned, int *, char *, size_t);
typedef int32_t(__cdecl *decrypt_function)(const char *, size_t, const char *, size_t, unsigned,
                                           char *, size_t, size_t *, char *, size_t);
typedef int32_t(__cdecl *encrypt_function)(const char *, size_t, const char *, size_t, char *,
                                           size_t, size_t *);
typedef int32_t(__cdecl *compare_function)(const char *, size_t, const char *, size_t, const char *,
                                           size_t, unsigned, char *, size_t);
typedef int32_t(__cdecl *check_function)(const char *, size_t, char *, size_t);
typedef const char *(__cdecl *version_function)(void);

/* Sizes both tables below. main also asks for ordinal export_count + 1 and expects nothing there,
   so a new export needs this count, its name and its alphabetical place changed together. */
enum { export_count = 9 };

/* The exports in alphabetical order: ordinal = index + 1. */
static const char *const export_names[export_count] = {
    "korin_safe_check_cipher_text", "korin_safe_compare",        "korin_safe_decrypt",
    "korin_safe_decrypt_file",      "korin_safe_encrypt",        "korin_safe_encrypt_file",
    "korin_safe_operation_name",    "korin_safe_result_message", "korin_safe_version"};
/* Filled by main, in the order of export_names, before any test runs. The macros below call
   through it without a null check, which is why main stops at the first name it cannot find. */
static FARPROC exports[export_count];

/* The cast goes through void (*)(void), the neutral function pointer type, because compilers may
   warn about a direct cast between unlike function types. The index is the position in
   export_names, and nothing ties it to the type but these lines. */
#define EXPORT(type, index) ((type)(void (*)(void))exports[index])
#define CHECK_TEXT EXPORT(check_function, 0)
#define COMPARE EXPORT(compare_function, 1)
#define DECRYPT EXPORT(decrypt_function, 2)
#define DECRYPT_FILE EXPORT(file_function, 3)
#define ENCRYPT EXPORT(encrypt_function, 4)
#define ENCRYPT_FILE EXPORT(file_function, 5)
#define VERSION EXPORT(version_function, 8)

static const char key[] = "file key for windows";
/* Set once by main before the file tests. MAX_PATH * 3 is enough for MAX_PATH UTF-16 units, as one
   unit takes at most three bytes in UTF-8. */
static char folder[MAX_PATH * 3]; /* UTF-8, no slash at the end */

/* ---- Files by UTF-8 path ------------------------------------------------ */

static const wchar_t *wide(const char *path) {
    /* Two buffers, so that one call can take two paths, as CreateHardLinkW does below. A third
       call overwrites the first result, so use a result at once and do not keep it. The buffers
       are shared, so only the main thread may call this. */
    static wchar_t buffers[2][MAX_PATH * 2];
    static int next = 0;
    wchar_t *buffer = buffers[next++ % 2];
    /* The length -1 makes the conversion include the closing NUL. A path that does not fit becomes
       an empty string, and the file call that receives it then fails instead of using a cut name. */
    if (MultiByteToWideChar(CP_UTF8, 0, path, -1, buffer, MAX_PATH * 2) == 0) buffer[0] = L'\0';
    return buffer;
}

/* `name` in the test folder, in one of a few rotating buffers. */
static const char *in_folder(const char *name) {
    /* A result stays valid through the next 15 calls, and entries() uses up one buffer each time
       it runs. refusals_leave_the_output, for example, makes 4 calls at its start, 10 through
       entries() in its five cases and 1 for the link: 15 in all, so its first path still stands at
       the end. */
    static char buffers[16][sizeof folder + MAX_PATH * 3];
    static int next = 0;
    char *buffer = buffers[next++ % 16];
    snprintf(buffer, sizeof buffers[0], "%s\\%s", folder, name);
    return buffer;
}

/* Creates the file or empties an existing one, and counts a short write as a failure.
   CREATE_ALWAYS is refused on a read-only or hidden file, so callers set such attributes after
   writing, or call remove_file first. */
static int write_file(const char *path, const char *content, size_t size) {
    const HANDLE file =
        CreateFileW(wide(path), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    DWORD written = 0;
    if (file == INVALID_HANDLE_VALUE) return 0;
    const BOOL done = WriteFile(file, content, (DWORD)size, &written, NULL);
    CloseHandle(file);
    return done && written == size;
}

/* The file's content, NUL-terminated, in a buffer the caller frees; NULL
   when it cannot be read. */
static char *read_file(const char *path, size_t *size) {
    const HANDLE file = CreateFileW(wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return NULL;
    /* One byte more than the length is allocated for the NUL, so an empty file gives an empty
       string and not NULL. */
    const DWORD length = GetFileSize(file, NULL);
    char *content = (char *)malloc(length + 1);
    DWORD got = 0;
    if (content != NULL && (!ReadFile(file, content, length, &got, NULL) || got != length)) {
        free(content);
        content = NULL;
    }
    CloseHandle(file);
    if (content != NULL) content[length] = '\0';
    /* Left untouched when the file cannot be opened, so callers set their size to 0 beforehand. */
    if (size != NULL) *size = length;
    return content;
}

/* Compares by length and bytes, not as strings, because plain_text has a NUL inside. An unreadable
   file counts as different, and the sizes are compared first so that memcmp stays within both
   buffers. */
static int holds_bytes(const char *path, const char *expected, size_t length) {
    size_t size = 0;
    char *content = read_file(path, &size);
    const int same = content != NULL && size == length && memcmp(content, expected, size) == 0;
    free(content);
    return same;
}

static int holds(const char *path, const char *expected) {
    return holds_bytes(path, expected, strlen(expected));
}

/* The names in the test folder, to see that a failure leaves nothing. */
static int entries(void) {
    /* Counts files and folders directly inside, hidden ones too, so a temporary file left behind
       by a failed call shows as a higher number. Tests compare the count before and after a call.
       An empty folder gives 0, a failed search -1. */
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(wide(in_folder("*")), &found);
    int count = 0;
    if (search == INVALID_HANDLE_VALUE) return -1;
    do {
        if (wcscmp(found.cFileName, L".") != 0 && wcscmp(found.cFileName, L"..") != 0) ++count;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return count;
}

static void remove_file(const char *path) {
    /* DeleteFileW refuses a read-only file, so the attributes are reset first. Both results are
       ignored: calling this for a file that does not exist does nothing. */
    SetFileAttributesW(wide(path), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(wide(path));
}

/* Removes the test's folder: its files, then the folder itself. */
static void remove_folder(const char *path) {
    char pattern[sizeof folder + MAX_PATH * 3];
    snprintf(pattern, sizeof pattern, "%s\\*", path);
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(wide(pattern), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            char name[MAX_PATH * 3], inner[sizeof pattern];
            /* In a do-while loop, continue jumps to the condition, so FindNextFileW still moves
               on. Without this test the function would call itself on "." and never come to an
               end. */
            if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0) continue;
            WideCharToMultiByte(CP_UTF8, 0, found.cFileName, -1, name, sizeof name, NULL, NULL);
            snprintf(inner, sizeof inner, "%s\\%s", path, name);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                remove_folder(inner);
            } else {
                remove_file(inner);
            }
        } while (FindNextFileW(search, &found));
        /* The search holds the folder open, so it is closed before RemoveDirectoryW, which also
           needs the folder to be empty by then. */
        FindClose(search);
    }
    RemoveDirectoryW(wide(path));
}

/* What one file operation gave back: its return code, the system error and the message. It is
   returned by value, so a result outlives the call and can be checked and reported later. */
struct run {
    int32_t code;
    int error;
    char message[KORIN_SAFE_MESSAGE_SIZE];
};

static struct run file_call(int decrypting, const char *input, size_t input_length,
                            const char *output, size_t output_length, const char *with_key,
                            size_t key_length, unsigned flags) {
    struct run run;
    /* Values the call has to overwrite. Had it left them alone, the error would still be -1 and
       the message a row of x's without a NUL, so a test for error 0 or an empty message passes
       only if the DLL wrote them. */
    run.error = -1;
    memset(run.message, 'x', sizeof run.message);
    /* The lengths go through as given and are not measured here, which lets arguments_are_refused
       pass a path or a key with a NUL inside. */
    run.code = (decrypting ? DECRYPT_FILE : ENCRYPT_FILE)(
        input, input_length, output, output_length, with_key, key_length, flags, &run.error,
        run.message, sizeof run.message);
    return run;
}

/* For the ordinary case: the shared key and lengths from strlen. strlen also keeps the closing NUL
   out of the key, which sizeof would count. */
static struct run encrypt_file(const char *input, const char *output, unsigned flags) {
    return file_call(0, input, strlen(input), output, strlen(output), key, strlen(key), flags);
}

static struct run decrypt_file(const char *input, const char *output, unsigned flags) {
    return file_call(1, input, strlen(input), output, strlen(output), key, strlen(key), flags);
}

static void report(const char *what, const struct run *run) {
    fprintf(stderr, "  %s: code %d, system error %d, message \"%s\"\n", what, (int)run->code,
            run->error, run->message);
}

/* ---- Outputs written ---------------------------------------------------- */

static const char plain_text[] = "Stored text\r\nwith \xe2\x82\xac and a NUL \0 inside";

/* New non-ASCII outputs, then the same ones replaced, round-trip; a long
   name whose 120th UTF-16 unit begins a surrogate pair is written too. */
static void outputs_are_written(void) {
    const char *plain = in_folder("plain.txt");
    /* The literal is split because a hexadecimal escape takes in every hex digit that follows:
       "\x9fe" would be read as one escape. The name below needs no split, as the r after \x84 is
       not a hex digit. */
    const char *cipher = in_folder(
        "Gr\xc3\xbc\xc3\x9f"
        "e.out");
    const char *back = in_folder("sub\\\xc3\x84rger.txt");
    /* sizeof less 1 takes in the NUL inside the text but not the closing one; strlen would stop at
       the inner one. The plain.txt written here is the input of the later file tests as well. */
    CHECK(write_file(plain, plain_text, sizeof plain_text - 1));
    /* The DLL is expected to refuse an output whose folder is missing, so the folder is made
       first. It stays until the end, and is why remove_folder has to descend into folders. */
    CHECK(CreateDirectoryW(wide(in_folder("sub")), NULL));
    /* The first round creates both outputs. The second finds them there and has to replace them,
       with the same result. */
    for (int round = 0; round < 2; ++round) {
        struct run run = encrypt_file(plain, cipher, 0);
        CHECK(run.code == 0 && run.error == 0 && run.message[0] == '\0');
        if (run.code != 0) report("encrypt to a non-ASCII name", &run);
        run = decrypt_file(cipher, back, 0);
        CHECK(run.code == 0 && run.error == 0);
        if (run.code != 0) report("decrypt into a non-ASCII folder", &run);
        size_t size = 0;
        char *content = read_file(back, &size);
        CHECK(content != NULL && size == sizeof plain_text - 1 &&
              memcmp(content, plain_text, size) == 0);
        free(content);
    }
    /* 119 letters, U+1F600 (two units) and ".txt". */
    char long_name[200];
    /* 119 letters, 4 bytes for the emoji, 4 for ".txt" and the NUL make 128 of the 200 bytes. In
       UTF-16 the pair is units 120 and 121, so a cut after 120 units would leave half a character. */
    memset(long_name, 'a', 119);
    strcpy(long_name + 119, "\xf0\x9f\x98\x80.txt");
    const struct run run = encrypt_file(plain, in_folder(long_name), 0);
    CHECK(run.code == 0);
    if (run.code != 0) report("long name", &run);
    remove_file(in_folder(long_name));
}

/* ---- Outputs left as they were ------------------------------------------ */

struct holder {
    HANDLE file;
    DWORD hold_ms;
};

/* Runs on a second thread while the main one is inside the DLL, and closes the handle that keeps
   the output open. The struct lives on the caller's stack, so the caller must wait for this thread
   before it returns. */
static DWORD WINAPI let_go_later(void *argument) {
    struct holder *holder = (struct holder *)argument;
    Sleep(holder->hold_ms);
    CloseHandle(holder->file);
    return 0;
}

/* The bounded wait for an output held open, in milliseconds. */
static double held_open_wait_ms = -1;

/* Each refusal leaves the existing output byte for byte and nothing beside
   it, and says why. */
static void refusals_leave_the_output(void) {
    const char *plain = in_folder("plain.txt");
    const char *cipher = in_folder("good.korin");
    const char *damaged = in_folder("damaged.korin");
    const char *output = in_folder("existing.txt");
    /* Also the cipher text that attributes_and_permissions_are_kept decrypts later, so that test
       has to run after this one. */
    CHECK(encrypt_file(plain, cipher, 0).code == 0);
    size_t size = 0;
    char *digits = read_file(cipher, &size);
    CHECK(digits != NULL && size > 10);
    if (digits == NULL || size <= 10) return;
    /* Swapping between 0 and 1 always changes the digit and always leaves a valid digit. The DLL
       therefore has to notice the damage from the content, not from a stray character. */
    digits[8] = digits[8] == '0' ? '1' : '0'; /* one data digit changed */
    CHECK(write_file(damaged, digits, size));
    free(digits);

    /* Built at run time because the expected messages quote the full output path, which differs
       from run to run. */
    char unchanged[sizeof folder + 64], held_says[sizeof folder + 160];
    snprintf(unchanged, sizeof unchanged, "'%s' is unchanged", output);
    snprintf(held_says, sizeof held_says,
             "another program holds it open; close that program and try again; '%s' is unchanged",
             output);
    enum setup { none, read_only, held };
    /* Four bytes, one fewer than the 5 that the expected message names. */
    static const char short_key[] = "four";
    const struct {
        const char *name;
        int decrypting;
        const char *input;
        const char *key;
        unsigned flags;
        /* What is done to the existing output before the call: nothing, the read-only attribute
           set, or a handle held on it. */
        enum setup setup;
        int32_t code;
        /* The Windows error expected with the code, or 0 where the refusal does not come from the
           system, as with a damaged text or a short key. */
        int error;
        const char *says;
    } cases[] = {
        {"damaged cipher text", 1, damaged, key, 0, none, -6, 0, unchanged},
        {"short key", 0, plain, short_key, 0, none, -3, 0, "key shorter than 5 bytes"},
        {"keep existing", 0, plain, key, KORIN_SAFE_KEEP_EXISTING, none, -2, ERROR_FILE_EXISTS,
         "exists; it was left alone"},
        {"read-only", 0, plain, key, 0, read_only, -2, ERROR_ACCESS_DENIED, "it is read-only"},
        {"held open", 0, plain, key, 0, held, -2, ERROR_SHARING_VIOLATION, held_says},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        /* Each case starts from a fresh output. The read-only attribute left by an earlier case
           would otherwise make write_file fail. */
        remove_file(output);
        CHECK(write_file(output, "old content", 11));
        HANDLE holder = INVALID_HANDLE_VALUE;
        if (cases[i].setup == read_only) SetFileAttributesW(wide(output), FILE_ATTRIBUTE_READONLY);
        if (cases[i].setup == held) {
            /* Sharing leaves out FILE_SHARE_DELETE, and that is the point: others may still open
               the file to read or write, but replacing or deleting it meets a sharing violation
               for as long as this handle is open. */
            holder = CreateFileW(wide(output), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
            CHECK(holder != INVALID_HANDLE_VALUE);
        }
        /* Counted after the output and its setup are in place, so that only what the call itself
           adds or removes can change it. */
        const int before = entries();
        LARGE_INTEGER start, end, frequency;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
        const struct run run =
            file_call(cases[i].decrypting, cases[i].input, strlen(cases[i].input), output,
                      strlen(output), cases[i].key, strlen(cases[i].key), cases[i].flags);
        QueryPerformanceCounter(&end);
        /* Only the held case has a handle here, so only its time is kept. The handle is closed
           before the output is read back and before the next case removes the file. */
        if (holder != INVALID_HANDLE_VALUE) {
            held_open_wait_ms =
                (double)(end.QuadPart - start.QuadPart) * 1000.0 / (double)frequency.QuadPart;
            CloseHandle(holder);
        }
        /* A refusal passes only if the code, the system error and part of the message agree, the
           old bytes are still there and the folder has as many entries as before. */
        const int ok = run.code == cases[i].code && run.error == cases[i].error &&
                       strstr(run.message, cases[i].says) != NULL && holds(output, "old content") &&
                       entries() == before;
        if (!ok) {
            fprintf(stderr, "case \"%s\" failed\n", cases[i].name);
            report(cases[i].name, &run);
            ++check_failures;
        }
    }
    /* At least one second shows that the DLL waits for the output to come free instead of giving
       up at once; under ten shows that the wait ends. If the held case never got its handle, the
       value is still -1 and this fails. */
    CHECK(held_open_wait_ms >= 1000 && held_open_wait_ms < 10000);
    printf("held-open wait: %.0f ms\n", held_open_wait_ms);

    /* Held for 300 ms only: waited for, then written. */
    remove_file(output);
    CHECK(write_file(output, "old content", 11));
    /* 300 ms is well inside the wait of at least 1000 ms just measured, so the handle goes away
       while the DLL is still waiting and the call must succeed. */
    struct holder holder = {CreateFileW(wide(output), GENERIC_READ, FILE_SHARE_READ, NULL,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL),
                            300};
    CHECK(holder.file != INVALID_HANDLE_VALUE);
    const HANDLE thread = CreateThread(NULL, 0, let_go_later, &holder, 0, NULL);
    CHECK(thread != NULL);
    struct run run = decrypt_file(cipher, output, 0);
    CHECK(run.code == 0 && holds_bytes(output, plain_text, sizeof plain_text - 1));
    if (run.code != 0) report("held for 300 ms", &run);
    /* Has to come before the function returns, since the thread reads holder from this stack
       frame. */
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);

    /* A second hard link: refused, unless forced; the other name then keeps
       the old content. */
    const char *link = in_folder("link.txt");
    CHECK(write_file(output, "old content", 11));
    /* Both names now stand for one file with a link count of 2. Writing into that file would
       change what both names show. */
    CHECK(CreateHardLinkW(wide(link), wide(output), NULL));
    run = encrypt_file(plain, output, 0);
    CHECK(run.code == -2 && strstr(run.message, "has 2 hard links") != NULL &&
          holds(output, "old content"));
    run = encrypt_file(plain, output, KORIN_SAFE_FORCE);
    /* The forced call succeeds and still leaves a message, now with "had": success does not always
       mean an empty message. */
    CHECK(run.code == 0 && strstr(run.message, "had 2 hard links") != NULL);
    /* The old content under the link shows that the forced call put a new file under the output's
       name and did not write into the shared one. */
    CHECK(holds(link, "old content") && !holds(output, "old content"));
    remove_file(link);
}

/* ---- Attributes and access control lists ------------------------------- */

/* Whether the file's access control list lets `sid` do all of `access`:
   1 or 0, -1 when it cannot be read. */
static int allows(const char *path, PSID sid, DWORD access) {
    DWORD size = 0;
    BOOL present = FALSE, defaulted = FALSE;
    ACL *acl = NULL;
    /* This first call is meant to fail: with no buffer it only reports the size needed, and a size
       of 0 leads to -1. */
    GetFileSecurityW(wide(path), DACL_SECURITY_INFORMATION, NULL, 0, &size);
    void *descriptor = size ? malloc(size) : NULL;
    int allowed = -1;
    if (descriptor != NULL &&
        GetFileSecurityW(wide(path), DACL_SECURITY_INFORMATION, descriptor, size, &size) &&
        GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted) && present &&
        acl != NULL) {
        allowed = 0;
        /* Looks for a single allow entry that names exactly this sid and holds every bit asked
           for. Deny entries and group membership are not weighed, and two entries that share the
           bits between them do not count. */
        for (DWORD i = 0; i < acl->AceCount; ++i) {
            ACCESS_ALLOWED_ACE *entry = NULL;
            if (GetAce(acl, i, (void **)&entry) &&
                entry->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
                EqualSid((PSID)&entry->SidStart, sid) && (entry->Mask & access) == access) {
                allowed = 1;
            }
        }
    }
    /* acl and entry point into this block, so it is freed only after the loop. */
    free(descriptor);
    return allowed;
}

/* A replaced output keeps its hidden attribute and its access control list
   (here its user's only, where a new cipher text is readable by everyone);
   a new plain text is its user's only. */
static void attributes_and_permissions_are_kept(void) {
    const char *plain = in_folder("plain.txt");
    const char *cipher = in_folder("good.korin");
    const char *output = in_folder("kept.korin");
    const char *fresh = in_folder("fresh.korin");
    CHECK(write_file(output, "old content", 11));
    CHECK(SetFileAttributesW(wide(output), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));

    HANDLE token = NULL;
    /* Holds the TOKEN_USER and, behind it, the SID it points to. sid below points into this array,
       so the array must last as long as sid is used; the token itself can be closed at once. */
    char user[256];
    DWORD size = 0;
    CHECK(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    CHECK(GetTokenInformation(token, TokenUser, user, sizeof user, &size));
    CloseHandle(token);
    PSID sid = ((TOKEN_USER *)user)->User.Sid;
    SID_IDENTIFIER_AUTHORITY world = {SECURITY_WORLD_SID_AUTHORITY};
    PSID everyone = NULL;
    CHECK(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
    char acl_space[256];
    ACL *acl = (ACL *)acl_space;
    SECURITY_DESCRIPTOR descriptor;
    CHECK(InitializeAcl(acl, sizeof acl_space, ACL_REVISION));
    CHECK(AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid));
    CHECK(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    CHECK(SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE));
    CHECK(SetFileSecurityW(wide(output), DACL_SECURITY_INFORMATION, &descriptor));
    /* Asks for 0 and not just "not 1", because -1 would mean that the list could not be read. */
    CHECK(allows(output, everyone, FILE_READ_DATA) == 0); /* the fixture took */

    /* The control: a new cipher text takes what its folder gives. */
    struct run run = encrypt_file(plain, fresh, 0);
    /* This gives the later check its meaning: the folder's own list lets everyone read a new file.
       If the replaced output had taken the folder's list, everyone could read it too. The test
       therefore needs a temporary folder that passes on such an entry. */
    CHECK(run.code == 0 && allows(fresh, everyone, FILE_READ_DATA) == 1);
    remove_file(fresh);

    run = encrypt_file(plain, output, 0);
    CHECK(run.code == 0);
    if (run.code != 0) report("replace a hidden output", &run);
    const DWORD attributes = GetFileAttributesW(wide(output));
    /* INVALID_FILE_ATTRIBUTES has all bits set and would pass both bit tests, so it is ruled out
       first. */
    CHECK(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) &&
          (attributes & FILE_ATTRIBUTE_ARCHIVE));
    CHECK(allows(output, everyone, FILE_READ_DATA) == 0);
    CHECK(allows(output, sid, FILE_GENERIC_READ | FILE_GENERIC_WRITE) == 1);
    remove_file(output);

    const char *decrypted = in_folder("new plain.txt");
    run = decrypt_file(cipher, decrypted, 0);
    CHECK(run.code == 0);
    /* Compare with the new cipher text above: in the same folder, a decrypted file must not take
       the folder's entry for everyone. */
    CHECK(allows(decrypted, everyone, FILE_READ_DATA) == 0);
    CHECK(allows(decrypted, sid, FILE_GENERIC_READ | FILE_GENERIC_WRITE) == 1);
    remove_file(decrypted);
    FreeSid(everyone);
}

/* ---- Arguments refused --------------------------------------------------- */

static void arguments_are_refused(void) {
    const char *plain = in_folder("plain.txt");
    const char *output = in_folder("refused.out");
    char missing_folder[sizeof folder + 32];
    snprintf(missing_folder, sizeof missing_folder, "%s\\none", folder);
    char expected_folder[sizeof missing_folder + 32];
    snprintf(expected_folder, sizeof expected_folder, "its folder '%s' does not exist",
             missing_folder);
    char in_missing[sizeof missing_folder + 16];
    snprintf(in_missing, sizeof in_missing, "%s\\out.txt", missing_folder);
    /* The byte 0xff never occurs in valid UTF-8, so this name cannot be converted to UTF-16. It
       serves as an output in one case and as an input in another. */
    const char *bad_output = in_folder("bad \xff name.out");
    /* strlen would see only the 8 bytes of "file key", while sizeof less 1 gives all 21. The case
       passes the full length, so the DLL can see the NUL. */
    static const char nul_key[] = "file key\0 for windows";
    char nul_path[MAX_PATH * 3];
    snprintf(nul_path, sizeof nul_path, "%s", output);
    /* The path, a NUL and "abc": four bytes more than strlen gives. No NUL follows the "abc", so
       the array is only meaningful together with this length. */
    const size_t nul_path_length = strlen(output) + 4;
    memcpy(nul_path + strlen(output), "\0abc", 4);

    const struct {
        const char *name;
        const char *input, *output;
        /* 0 stands for "use strlen", so only the cases with a NUL inside state a length. A case
           with a length of zero cannot be written in this table. */
        size_t input_length, output_length;
        const char *key;
        size_t key_length;
        int32_t code;
        int error; /* -1: not compared */
        const char *says;
    } cases[] = {
        {"a folder", plain, folder, 0, 0, key, 0, -2, -1, "it is a folder"},
        {"the input itself", plain, plain, 0, 0, key, 0, -2, 0, "is the input file itself"},
        {"invalid UTF-8 output", plain, bad_output, 0, 0, key, 0, -2, ERROR_NO_UNICODE_TRANSLATION,
         "cannot write the output"},
        {"invalid UTF-8 input", bad_output, output, 0, 0, key, 0, -1, ERROR_NO_UNICODE_TRANSLATION,
         "cannot read the input"},
        {"missing folder", plain, in_missing, 0, 0, key, 0, -2, ERROR_PATH_NOT_FOUND,
         expected_folder},
        {"NUL in the output path", plain, nul_path, 0, nul_path_length, key, 0,
         KORIN_SAFE_PATH_HOLDS_NUL, 0, ""},
        {"NUL in the key", plain, output, 0, 0, nul_key, sizeof nul_key - 1, KORIN_SAFE_HOLDS_NUL,
         0, ""},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const int before = entries();
        const struct run run = file_call(
            0, cases[i].input,
            cases[i].input_length ? cases[i].input_length : strlen(cases[i].input), cases[i].output,
            cases[i].output_length ? cases[i].output_length : strlen(cases[i].output), cases[i].key,
            cases[i].key_length ? cases[i].key_length : strlen(cases[i].key), 0);
        /* refused.out must not exist after any case. Had the DLL cut the path with a NUL at that
           NUL, the file would have been written under this name, and this is where it would show. */
        const int ok = run.code == cases[i].code &&
                       (cases[i].error < 0 || run.error == cases[i].error) &&
                       strstr(run.message, cases[i].says) != NULL && entries() == before &&
                       GetFileAttributesW(wide(output)) == INVALID_FILE_ATTRIBUTES;
        if (!ok) {
            fprintf(stderr, "case \"%s\" failed\n", cases[i].name);
            report(cases[i].name, &run);
            ++check_failures;
        }
    }
}

/* ---- Texts --------------------------------------------------------------- */

static void text_codes(void) {
    char cipher[KORIN_SAFE_CIPHER_TEXT_SIZE(64)];
    size_t cipher_length = 0;
    CHECK(ENCRYPT("text", 4, key, strlen(key), cipher, sizeof cipher, &cipher_length) == 0);
    /* The length reported leaves out the closing NUL, which the DLL also writes. The offsets 8 and
       10 used below rely on these 14 digits. */
    CHECK(cipher_length == 14 && strlen(cipher) == 14);
    char with_nul[32], non_ascii[32], padded[40];
    memcpy(with_nul, cipher, 14);
    with_nul[8] = '\0';
    /* Digits 9 and 10 give way to the two bytes of one accented letter: 8 + 2 + 4 keeps the length
       at 14, so the length cannot be the reason for the refusal. */
    snprintf(non_ascii, sizeof non_ascii, "%.8s\xc3\xa9%s", cipher, cipher + 10);
    snprintf(padded, sizeof padded, " \t%s\r\n", cipher);
    const struct {
        const char *name;
        const char *text;
        size_t length;
        unsigned flags;
        int32_t code;
    } cases[] = {
        {"strict NUL", with_nul, 14, 0, KORIN_SAFE_NOT_A_CIPHER_TEXT},
        {"lenient NUL", with_nul, 14, KORIN_SAFE_LENIENT, KORIN_SAFE_HOLDS_NUL},
        {"strict non-ASCII", non_ascii, 14, 0, KORIN_SAFE_NOT_A_CIPHER_TEXT},
        {"white space around", padded, strlen(padded), 0, 0},
        {"white space around, lenient", padded, strlen(padded), KORIN_SAFE_LENIENT, 0},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        char plain[64], reason[KORIN_SAFE_REASON_SIZE];
        /* A value that no case expects, so a successful decryption passes only if the call sets
           the length to 4. */
        size_t length = 99;
        const int32_t code =
            DECRYPT(cases[i].text, cases[i].length, key, strlen(key), cases[i].flags, plain,
                    sizeof plain, &length, reason, sizeof reason);
        /* Takes the same text and flags as DECRYPT and must give the same code. In the white space
           cases that means 0 for "TEXT" against a stored "text", so the comparison must not mind
           upper or lower case. */
        const int32_t compared = COMPARE(cases[i].text, cases[i].length, "TEXT", 4, key,
                                         strlen(key), cases[i].flags, reason, sizeof reason);
        const int ok = code == cases[i].code && compared == cases[i].code &&
                       (code != 0 || (length == 4 && strcmp(plain, "text") == 0)) &&
                       (code != KORIN_SAFE_NOT_A_CIPHER_TEXT || reason[0] != '\0');
        if (!ok) {
            fprintf(stderr, "text case \"%s\": decrypt %d, compare %d\n", cases[i].name, (int)code,
                    (int)compared);
            ++check_failures;
        }
    }
    char reason[KORIN_SAFE_REASON_SIZE];
    CHECK(CHECK_TEXT(non_ascii, 14, reason, sizeof reason) == KORIN_SAFE_NOT_A_CIPHER_TEXT &&
          strstr(reason, "is not a hexadecimal digit") != NULL);
    /* Has to be changed together with the version that the DLL reports. */
    CHECK(strcmp(VERSION(), "1.0.0") == 0);
}

/* ---- The calling convention on 32-bit x86 ------------------------------- */

#if defined(__i386__)
/* Calls `function` with ten arguments pushed as a 32-bit host pushes them,
   not popped afterwards: the stack pointer then differs by -40 when the
   function left them to the caller (__cdecl), by less when it removed any. */
static long stack_change(const void *function, const void *const arguments[10]) {
    struct {
        const void *function;
        const void *const *arguments;
        uintptr_t before, after;
    } call = {function, arguments, 0, 0};
    /* ESI holds &call because a called function must preserve it. ECX runs from 10 to 1, pushing
       arguments[9] first and arguments[0] last, as C does: 40 bytes. "call *(%%esi)" reads offset
       0, so function must stay the first member. ESP is then restored from before, whatever the
       function removed. */
    __asm__ volatile(
        "movl %%esp, %c[before](%%esi)\n\t"
        "movl %c[arguments](%%esi), %%edx\n\t"
        "movl $10, %%ecx\n"
        "1:\n\t"
        "pushl -4(%%edx,%%ecx,4)\n\t"
        "loop 1b\n\t"
        "call *(%%esi)\n\t"
        "movl %%esp, %c[after](%%esi)\n\t"
        "movl %c[before](%%esi), %%esp\n\t"
        :
        : "S"(&call), [before] "i"(offsetof(__typeof__(call), before)),
          [after] "i"(offsetof(__typeof__(call), after)),
          [arguments] "i"(offsetof(__typeof__(call), arguments))
        : "eax", "ecx", "edx", "memory", "cc");
    return (long)(call.after - call.before);
}

/* Every argument is one 4-byte word on this platform, whether pointer, size or flags, so an array
   of pointers can carry them all. Unused places stay null, and a __cdecl function never looks at
   the extra ones. */
static void exports_are_cdecl(void) {
    static char output[64], reason[KORIN_SAFE_REASON_SIZE], message[KORIN_SAFE_MESSAGE_SIZE];
    static size_t length;
    static int error;
    /* This file does not exist, so both file functions stop at the input and target is never
       written. */
    const char *missing = in_folder("missing");
    const char *target = in_folder("target");
    /* Arguments that give each function a definite result. */
    const void *const text[10] = {"0000", (void *)4, reason, (void *)sizeof reason};
    const void *const encrypt[10] = {
        "x", (void *)1, key, (void *)strlen(key), output, (void *)sizeof output, &length};
    const void *const decrypt[10] = {"0000",
                                     (void *)4,
                                     key,
                                     (void *)strlen(key),
                                     0,
                                     output,
                                     (void *)sizeof output,
                                     &length,
                                     reason,
                                     (void *)sizeof reason};
    const void *const compare[10] = {"0000",    (void *)4, "x",
                                     (void *)1, key,       (void *)strlen(key),
                                     0,         reason,    (void *)sizeof reason};
    const void *const file[10] = {missing, (void *)strlen(missing), target, (void *)strlen(target),
                                  key,     (void *)strlen(key),     0,      &error,
                                  message, (void *)sizeof message};
    const void *const none[10] = {(void *)1, (void *)0};
    /* In the order of export_names, since the loop below uses one index for both. */
    const void *const *arguments[export_count] = {text, compare, decrypt, file, encrypt,
                                                  file, none,    none,    none};
    /* The control: a __stdcall function of one argument removes 4 bytes. */
    const void *const zero[10] = {0};
    /* Ten words pushed and one removed by Sleep itself: -40 + 4 = -36. This proves that the
       measurement can tell the two conventions apart before the exports are judged by it. */
    CHECK(stack_change(
              (const void *)(uintptr_t)GetProcAddress(GetModuleHandleA("kernel32.dll"), "Sleep"),
              zero) == -36);
    for (int i = 0; i < export_count; ++i) {
        const long change = stack_change((const void *)(uintptr_t)exports[i], arguments[i]);
        if (change != -40) {
            fprintf(stderr, "%s: stack pointer changed by %ld, not -40\n", export_names[i], change);
            ++check_failures;
        }
    }
    /* The last file call left these. They show that the pushed arguments also arrived in the right
       places, which a balanced stack alone would not. */
    CHECK(error == ERROR_FILE_NOT_FOUND && strstr(message, "cannot read the input") != NULL);
}
#endif

int main(void) {
    /* Without this, a failed load or a crash could open a dialog box, and an unattended run would
       wait for someone to close it. */
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    HMODULE dll = LoadLibraryA("korin_encrypt_safe.dll");
    if (dll == NULL) {
        fprintf(stderr, "LoadLibrary(korin_encrypt_safe.dll) failed: error %lu\n", GetLastError());
        return 1;
    }
    for (int i = 0; i < export_count; ++i) {
        exports[i] = GetProcAddress(dll, export_names[i]);
        /* Hosts may bind by number alone, so the ordinals are part of the interface: index 0 must
           be ordinal 1, and so on, each with the same address as the name. */
        const FARPROC by_ordinal = GetProcAddress(dll, MAKEINTRESOURCEA(i + 1));
        if (exports[i] == NULL || exports[i] != by_ordinal) {
            fprintf(stderr, "%s: not found, or not at ordinal %d\n", export_names[i], i + 1);
            return 1;
        }
    }
    CHECK(GetProcAddress(dll, MAKEINTRESOURCEA(export_count + 1)) == NULL);

    wchar_t temp[MAX_PATH];
    CHECK(GetTempPathW(MAX_PATH, temp) > 0);
    char temp_utf8[MAX_PATH * 3];
    CHECK(WideCharToMultiByte(CP_UTF8, 0, temp, -1, temp_utf8, sizeof temp_utf8, NULL, NULL) > 0);
    /* GetTempPathW ends its result with a backslash, so none is added here. The process id keeps
       runs at the same time in separate folders. */
    snprintf(folder, sizeof folder, "%skorin-safe-dll-%lu", temp_utf8, GetCurrentProcessId());
    if (!CreateDirectoryW(wide(folder), NULL)) {
        fprintf(stderr, "cannot create %s\n", folder);
        return 1;
    }

    /* The order matters: outputs_are_written creates plain.txt for the three tests after it, and
       refusals_leave_the_output creates good.korin for the one that follows. text_codes uses no
       files. */
    text_codes();
    outputs_are_written();
    refusals_leave_the_output();
    attributes_and_permissions_are_kept();
    arguments_are_refused();
#if defined(__i386__)
    exports_are_cdecl();
#endif
    remove_folder(folder);
    /* Comes last, because the pointers in exports are no longer valid once the DLL is unloaded. */
    CHECK(FreeLibrary(dll));
    return check_exit_status();
}
