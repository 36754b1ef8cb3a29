#include <windows.h>

#include <atomic>
#include <cstring>

#include "key_source.hpp"
#include "platform/key_prompt.hpp"
#include "platform/secure_wipe.hpp"

namespace korin::cli::platform {

namespace {

// The console's input and its mode before the prompt, for the handler of
// the console's events: whatever ends the prompt finds echo restored.
std::atomic<HANDLE> prompt_input{INVALID_HANDLE_VALUE};
DWORD prompt_saved_mode = 0;

// Ctrl-C, Ctrl-Break, a closed console: echo on again, then the next
// handler (the system's, which ends the program) as without a prompt.
BOOL WINAPI restore_echo(DWORD) {
    const HANDLE input = prompt_input.load();
    if (input != INVALID_HANDLE_VALUE) SetConsoleMode(input, prompt_saved_mode);
    return FALSE;
}

void write_console(HANDLE output, const char *text) {
    // The prompts are ASCII.
    wchar_t wide[64];
    std::size_t length = 0;
    for (; text[length] != '\0' && length < sizeof wide / sizeof wide[0]; ++length) {
        wide[length] = static_cast<unsigned char>(text[length]);
    }
    DWORD written = 0;
    WriteConsoleW(output, wide, static_cast<DWORD>(length), &written, nullptr);
}

}  // namespace

struct KeyPrompt::State {
    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE output = INVALID_HANDLE_VALUE;
};

KeyPrompt::KeyPrompt() : state_(new State) {
    const HANDLE input =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) return;
    const HANDLE output =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    if (output == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) {
        CloseHandle(input);
        if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
        return;
    }
    prompt_saved_mode = mode;
    prompt_input = input;
    state_->input = input;
    state_->output = output;
    SetConsoleCtrlHandler(restore_echo, TRUE);
}

KeyPrompt::~KeyPrompt() {
    if (state_->input == INVALID_HANDLE_VALUE) return;
    SetConsoleMode(state_->input, prompt_saved_mode);
    SetConsoleCtrlHandler(restore_echo, FALSE);
    prompt_input = INVALID_HANDLE_VALUE;
    CloseHandle(state_->input);
    CloseHandle(state_->output);
}

KeyPrompt::operator bool() const noexcept { return state_->input != INVALID_HANDLE_VALUE; }

Answer KeyPrompt::ask(const char *prompt, Secret &key) {
    const HANDLE input = state_->input;
    // Echo goes off (dropping what was typed before) before the prompt shows,
    // so that whatever is typed after it is neither echoed nor lost.
    SetConsoleMode(input, (prompt_saved_mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) &
                              ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    FlushConsoleInputBuffer(input);
    write_console(state_->output, prompt);
    // The line as typed, in UTF-16, up to the longest key.
    static_assert(max_key_length % 2 == 0);
    wchar_t line[max_key_length];
    std::size_t length = 0;
    bool fits = true, ended = false;
    while (!ended) {
        wchar_t block[256];
        DWORD got = 0;
        if (!ReadConsoleW(input, block, sizeof block / sizeof block[0], &got, nullptr) ||
            got == 0) {
            korin::secure_wipe(line, sizeof line);
            korin::secure_wipe(block, sizeof block);
            return Answer::closed;
        }
        for (DWORD i = 0; i < got && !ended; ++i) {
            if (block[i] == L'\n') {
                ended = true;
            } else if (length < max_key_length) {
                line[length++] = block[i];
            } else {
                fits = false;
            }
        }
        korin::secure_wipe(block, sizeof block);
    }
    write_console(state_->output, "\r\n");  // the line end that was not echoed
    // The key in UTF-8, its line end (CR LF) left to the caller's rule.
    char bytes[3 * max_key_length];
    const int size = length == 0 ? 0
                                 : WideCharToMultiByte(CP_UTF8, 0, line, static_cast<int>(length),
                                                       bytes, sizeof bytes, nullptr, nullptr);
    for (int i = 0; i < size && fits; ++i) fits = key.push_back(bytes[i]);
    korin::secure_wipe(line, sizeof line);
    korin::secure_wipe(bytes, sizeof bytes);
    return key.drop_trailing_carriage_return() && fits ? Answer::line : Answer::too_long;
}

}  // namespace korin::cli::platform
