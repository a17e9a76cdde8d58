#pragma once

// The virtual probe's command log, read back as commands: one line per command,
// "<name> #<exchange> id=0x<id> <decoded fields>", e.g. "DAP_TransferBlock #12 id=0x06 index=0 count=14 ...".

#include <string>
#include <vector>

struct LoggedCommand
{
    std::string name;  // e.g. "DAP_Transfer"
    std::string text;  // the whole line
    // The value of the first "key=value" field ("n", "hz", "port", ...), or empty when absent.
    std::string field(const std::string& key) const;
    long number(const std::string& key, long fallback = -1) const;
    // The exchange number ("#12"), or 0 when the line has none.
    long exchange() const;
};

std::vector<LoggedCommand> parseSimLog(const std::vector<std::string>& lines);
// Only the commands with this name.
std::vector<LoggedCommand> commandsNamed(const std::vector<LoggedCommand>& all, const std::string& name);
// The command names in order, joined by spaces (for comparing whole sequences).
std::string commandSequence(const std::vector<LoggedCommand>& all);
