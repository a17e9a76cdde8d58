/*
 * Turns the virtual probe's log lines into commands and answers questions about them. Parsing
 * splits off only the name and keeps the whole line, so fields and exchange numbers are looked up
 * in that text whenever a test asks. Filtering and joining work on the parsed list and keep its
 * order.
 */
#include "sim_log.h"

#include <cstdlib>
#include <sstream>

std::string LoggedCommand::field(const std::string& key) const
{
    std::istringstream words(text);
    // With the equals sign in the prefix, a search for "n" cannot stop at a longer key such as
    // "name=".
    const std::string prefix = key + "=";
    for (std::string word; words >> word;)
        if (word.compare(0, prefix.size(), prefix) == 0)
            return word.substr(prefix.size());
    return {};
}

long LoggedCommand::number(const std::string& key, long fallback) const
{
    const std::string value = field(key);
    if (value.empty())
        return fallback;
    // Base 0 reads "0x06" as 6 and "14" as 14, but "010" as octal 8. A value that is not a number
    // gives 0, not the fallback.
    return std::strtol(value.c_str(), nullptr, 0);
}

long LoggedCommand::exchange() const
{
    const size_t hash = text.find(" #");
    return hash == std::string::npos ? 0 : std::strtol(text.c_str() + hash + 2, nullptr, 10);
}

std::vector<LoggedCommand> parseSimLog(const std::vector<std::string>& lines)
{
    std::vector<LoggedCommand> commands;
    // "<name> #<exchange> id=0x<id> <fields>"; the target's own lines start with "[".
    for (const std::string& line : lines) {
        if (line.empty() || line[0] == '[')
            continue;
        std::istringstream words(line);
        std::string exchange;
        LoggedCommand c;
        words >> c.name >> exchange;
        c.text = line;
        if (!c.name.empty() && exchange.size() > 1 && exchange[0] == '#')
            commands.push_back(c);
    }
    return commands;
}

std::vector<LoggedCommand> commandsNamed(const std::vector<LoggedCommand>& all, const std::string& name)
{
    std::vector<LoggedCommand> out;
    for (const LoggedCommand& c : all)
        if (c.name == name)
            out.push_back(c);
    return out;
}

std::string commandSequence(const std::vector<LoggedCommand>& all)
{
    std::string out;
    for (const LoggedCommand& c : all)
        out += (out.empty() ? "" : " ") + c.name;
    return out;
}
