#include "runtime/plain_command_posix.h"

#include <cstring>

namespace tarv {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Characters that mean nothing to the shell outside quotes, wherever they
// stand in a word. Left out, among others: $ ` " (expansions), * ? [ ~
// (patterns, home folders), = (an assignment in front of a command), # (a
// comment), ; & | < > ( ) { } ! ^ and newlines (the shell's grammar).
bool is_plain(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return c != '\0' && std::strchr("_-./,:+@%", c) != nullptr;
}

// One word from *p on (at a character that is not blank): its text and
// whether any of it was quoted or escaped. False when the word is not made
// only of the three kinds of pieces.
bool read_word(const char*& p, std::string* word, bool* quoted) {
    *quoted = false;
    while (*p != '\0' && !is_blank(*p)) {
        if (*p == '\'') {
            const char* end = std::strchr(p + 1, '\'');
            if (!end) return false;  // unended: the shell would read on
            word->append(p + 1, static_cast<size_t>(end - p - 1));
            p = end + 1;
            *quoted = true;
        } else if (*p == '\\') {
            // A backslash keeps the next character as it is, except a
            // newline, which joins lines.
            if (p[1] == '\0' || p[1] == '\n') return false;
            word->push_back(p[1]);
            p += 2;
            *quoted = true;
        } else if (is_plain(*p)) {
            word->push_back(*p++);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

bool plain_exec_words(const char* line, std::vector<std::string>* words) {
    words->clear();
    if (!line) return false;
    const char* p = line;
    bool first_quoted = false;
    for (;;) {
        while (is_blank(*p)) ++p;
        if (*p == '\0') break;
        std::string word;
        bool quoted = false;
        if (!read_word(p, &word, &quoted)) {
            words->clear();
            return false;
        }
        if (words->empty()) first_quoted = quoted;
        words->push_back(std::move(word));
    }
    // `exec` as the shell's own word, then a program given by its path; a
    // leading '-' would be read as an option of exec.
    const bool starts_with_exec = words->size() >= 2 && !first_quoted && (*words)[0] == "exec";
    if (!starts_with_exec || (*words)[1].find('/') == std::string::npos || (*words)[1][0] == '-') {
        words->clear();
        return false;
    }
    words->erase(words->begin());
    return true;
}

}  // namespace tarv
