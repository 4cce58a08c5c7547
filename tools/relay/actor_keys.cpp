/*
 * Reads the relay's actor keys file line by line into a list sorted by actor id. A malformed line
 * or a repeated id throws bad_keys_file, with a message naming the file and, for line faults, the
 * line. read_actor_keys only opens the file and passes the stream to parse_actor_keys.
 */
#include "actor_keys.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace livecam::relay {
namespace {

[[noreturn]] void fail(const std::string& name, int line, const std::string& what) {
    throw bad_keys_file(name + ":" + std::to_string(line) + ": " + what);
}

std::int32_t parse_actor_id(const std::string& word, const std::string& name, int line) {
    errno = 0;
    char* end = nullptr;
    // Using strtoll with the end pointer rejects an empty word, trailing characters as in "12a",
    // and values outside 32 bits such as 2147483648.
    const long long value = std::strtoll(word.c_str(), &end, 10);
    if (end == word.c_str() || *end != '\0' || errno == ERANGE || value < INT32_MIN ||
        value > INT32_MAX)
        fail(name, line, "an actor id is a whole number of 32 bits, not '" + word + "'");
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::vector<actor_key> parse_actor_keys(std::istream& text, const std::string& name) {
    std::vector<actor_key> keys;
    std::string line;
    for (int number = 1; std::getline(text, line); ++number) {
        // Everything from the first '#' on is dropped. With no '#', find returns npos, and min
        // keeps the whole line.
        line.erase(std::min(line.find('#'), line.size()));
        std::istringstream words(line);
        std::string id_word, key, extra;
        if (!(words >> id_word)) continue;  // blank or comment only
        const std::int32_t actor_id = parse_actor_id(id_word, name, number);
        if (!(words >> key)) fail(name, number, "actor " + id_word + " has no key");
        if (words >> extra) fail(name, number, "a line holds one actor id and one key");
        keys.push_back({actor_id, std::move(key)});
    }
    if (text.bad()) throw bad_keys_file(name + ": cannot be read");
    // Sorting first lets adjacent_find see any repeated id as two neighbours. It also gives the
    // sorted order the header promises to callers.
    std::sort(keys.begin(), keys.end(),
              [](const actor_key& a, const actor_key& b) { return a.actor_id < b.actor_id; });
    const auto twice = std::adjacent_find(
        keys.begin(), keys.end(),
        [](const actor_key& a, const actor_key& b) { return a.actor_id == b.actor_id; });
    if (twice != keys.end())
        throw bad_keys_file(name + ": actor " + std::to_string(twice->actor_id) +
                            " has more than one key");
    return keys;
}

std::vector<actor_key> read_actor_keys(const std::string& path) {
    std::ifstream file(path);
    if (!file) throw bad_keys_file(path + ": cannot be opened");
    return parse_actor_keys(file, path);
}

}  // namespace livecam::relay
