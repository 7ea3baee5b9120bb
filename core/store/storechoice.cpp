#include "core/store/storechoice.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <vector>

#include "core/knowledgebase.h"
#include "pg/pgdb.h"
#include "core/store/pgstore.h"
#include "core/store/sqlitestore.h"
#include "core/store/usersettings.h"

namespace {

constexpr std::string_view kChoiceSetting = "database";
constexpr std::string_view kWarnedSetting = "network-warnings";

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A URI: a scheme (a letter, then letters, digits, + - .) and "://".
bool IsUri(std::string_view text) {
    if (text.empty() || !IsLetter(text[0])) return false;
    size_t i = 1;
    while (i < text.size() && (IsLetter(text[i]) || (text[i] >= '0' && text[i] <= '9') ||
                               text[i] == '+' || text[i] == '-' || text[i] == '.')) {
        ++i;
    }
    return text.substr(i).starts_with("://");
}

// A connection string: a keyword (letters and _) followed by '=', at the start or after a blank.
// A path never starts like one of ours.
bool IsConninfo(std::string_view text) {
    if (text.empty() || text[0] == '/' || text[0] == '.' || text[0] == '~') return false;
    for (size_t at = text.find('='); at != std::string_view::npos; at = text.find('=', at + 1)) {
        size_t end = at;
        while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t'))
            --end;
        size_t start = end;
        while (start > 0 && (IsLetter(text[start - 1]) || text[start - 1] == '_'))
            --start;
        if (start < end && (start == 0 || text[start - 1] == ' ' || text[start - 1] == '\t'))
            return true;
    }
    return false;
}

bool SameLetters(std::string_view text, size_t at, std::string_view lower) {
    if (text.size() - at < lower.size()) return false;
    for (size_t i = 0; i < lower.size(); ++i) {
        char c = text[at + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// Where the passwords are in text: [start, end).
struct TSecret {
    size_t start, end;
};

std::vector<TSecret> SecretsIn(std::string_view text) {
    std::vector<TSecret> secrets;
    // password=value, password = 'quoted \'value\'', and ?password=value&... in a URI.
    for (size_t at = 0; at < text.size(); ++at) {
        if (!SameLetters(text, at, "password")) continue;
        size_t i = at + 8;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        if (i == text.size() || text[i] != '=') continue;
        ++i;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        const size_t start = i;
        if (i < text.size() && text[i] == '\'') {
            for (++i; i < text.size() && text[i] != '\''; ++i)
                if (text[i] == '\\') ++i;
            i = std::min(i + 1, text.size());
        } else {
            while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\n' &&
                   text[i] != '&' && text[i] != '"' && text[i] != '#')
                ++i;
        }
        if (i > start) secrets.push_back({start, i});
        at = i - 1;
    }
    // scheme://user:password@host
    for (size_t at = text.find("://"); at != std::string_view::npos;
         at = text.find("://", at + 3)) {
        const size_t start = at + 3;
        size_t end = start;
        while (end < text.size() &&
               std::string_view("/?# \t\n\"").find(text[end]) == std::string_view::npos)
            ++end;
        const std::string_view authority = text.substr(start, end - start);
        const size_t atSign = authority.rfind('@');
        if (atSign == std::string_view::npos) continue;
        const size_t colon = authority.substr(0, atSign).find(':');
        if (colon == std::string_view::npos || colon + 1 == atSign) continue;
        secrets.push_back({start + colon + 1, start + atSign});
    }
    return secrets;
}

// A percent-encoded text decoded, as libpq reads a URI; itself where it cannot be.
std::string PercentDecoded(std::string_view text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        auto hex = [](char c) {
            return c >= '0' && c <= '9'   ? c - '0'
                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
        };
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
            hex(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// Passwords this short could stand for any piece of a message; they are hidden where they
// stand as passwords only.
constexpr size_t kShortestQuoted = 3;

void ReplaceAll(std::string& text, std::string_view secret) {
    if (secret.size() < kShortestQuoted) return;
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
        text.replace(at, secret.size(), "***");
    }
}

// One line: the text of a setting file without its line break.
std::string Line(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

}  // namespace

TStoreChoice ParseChoice(std::string_view text) {
    TStoreChoice choice;
    if (IsUri(text) || IsConninfo(text)) {
        choice.kind = TStoreChoice::TKind::Server;
    }
    choice.where = text;
    return choice;
}

std::string WithoutPasswords(std::string_view text, std::string_view conninfo) {
    std::vector<std::string> quoted;
    for (std::string_view from : {conninfo, text}) {
        for (const TSecret& secret : SecretsIn(from)) {
            std::string_view value = from.substr(secret.start, secret.end - secret.start);
            quoted.emplace_back(value);
            if (value.size() >= 2 && value.front() == '\'') {
                quoted.emplace_back(value.substr(1, value.size() - 2));
            }
            quoted.push_back(PercentDecoded(value));
        }
    }
    std::string shown(text);
    const std::vector<TSecret> here = SecretsIn(text);
    for (auto secret = here.rbegin(); secret != here.rend(); ++secret)
        shown.replace(secret->start, secret->end - secret->start, "***");
    // The longest first, so that a password inside another is not left half shown.
    std::sort(quoted.begin(), quoted.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& secret : quoted)
        ReplaceAll(shown, secret);
    return shown;
}

TStoreChoice ServerChoice(std::string_view connection) {
    TStoreChoice choice;
    choice.kind = TStoreChoice::TKind::Server;
    if (IsUri(connection) || connection.find('=') != std::string_view::npos) {
        choice.where = connection;
    } else {
        choice.where = "service=" + std::string(connection);
    }
    try {
        ParseConninfo(choice.where);
    } catch (const EPgException& e) {
        throw Exception(WithoutPasswords(e.what(), choice.where));
    }
    return choice;
}

TStoreChoice FileChoice(std::string_view path) {
    TStoreChoice choice;
    choice.where = path;
    return choice;
}

TStoreChoice CurrentChoice() {
    if (const char* env = std::getenv(std::string(kDatabaseVariable).c_str()); env && *env) {
        TStoreChoice choice = ParseChoice(env);
        choice.source = TStoreChoice::TSource::Environment;
        return choice;
    }
    if (const auto saved = ReadUserSetting(kChoiceSetting)) {
        TStoreChoice choice = ParseChoice(Line(*saved));
        choice.source = TStoreChoice::TSource::Saved;
        return choice;
    }
    return {};
}

std::string KeptChoiceText(const TStoreChoice& choice) {
    std::string text = choice.where;
    if (choice.IsServer()) {
        std::vector<std::pair<std::string, std::string>> options;
        try {
            options = ParseConninfo(text);
        } catch (const EPgException& e) {
            throw Exception(WithoutPasswords(e.what(), text));
        }
        for (const auto& [key, value] : options) {
            if (key == "password") {
                throw Exception(
                    "A password is not kept in the settings; put it in the password file "
                    "~/.pgpass or in a service file instead");
            }
        }
    } else if (!text.empty()) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(text, error);
        if (!error) text = absolute.lexically_normal().string();
    }
    // Read back as it is meant: a file whose path could pass for a connection string is not one.
    if (ParseChoice(text).kind != choice.kind || text.find('\n') != std::string::npos) {
        throw Exception("\"" + WithoutPasswords(text) +
                        "\" cannot be kept as the knowledge base's place");
    }
    return text;
}

void SaveChoice(const TStoreChoice& choice) {
    WriteUserSetting(kChoiceSetting, KeptChoiceText(choice) + "\n");
}

std::string ChoiceFile(const TStoreChoice& choice) {
    if (!choice.where.empty()) return choice.where;
    return kb::KnowledgeBaseFile(kb::MakeKnowledgeBaseDirectory());
}

std::unique_ptr<TKnowledgeStore> MakeStore(const TStoreChoice& choice) {
    if (choice.IsServer()) return std::make_unique<TPgStore>(choice.where);
    return std::make_unique<TSQLiteStore>(ChoiceFile(choice));
}

std::unique_ptr<TKnowledgeStore> MakeServerStore(std::string_view connection) {
    return MakeStore(ServerChoice(connection));
}

bool WarnOfNetworkFileNow(const std::string& file, bool (*isNetwork)(const std::string&)) {
    if (!isNetwork(file)) return false;
    std::error_code error;
    std::string path = std::filesystem::weakly_canonical(file, error).string();
    if (error || path.empty()) path = file;
    const std::string warned = ReadUserSetting(kWarnedSetting).value_or("");
    std::istringstream lines(warned);
    for (std::string line; std::getline(lines, line);)
        if (line == path) return false;
    try {
        WriteUserSetting(kWarnedSetting, warned + path + "\n");
    } catch (const Exception&) {
        // Not recorded: the warning comes again at the next start, which is better than never.
    }
    return true;
}
