#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// A small parser for "--flag", "--option VALUE", "--option=VALUE" and
// positional arguments. "-h" and "--help" anywhere before "--" ask for help,
// so a command never takes them for a keyword or an address; "-" alone is an
// argument (standard input); any other word that starts with "-" is an
// unknown option. Unknown options and missing values are errors that the
// command reports as a usage error (exit 2). A keyword that starts with "-"
// goes after "--".
class CliArgs {
public:
    // `flags` take no value, `options` take one.
    CliArgs(const std::vector<std::string> &args, std::set<std::string> flags, std::set<std::string> options);

    bool ok() const { return m_error.empty(); }
    const std::string &error() const { return m_error; }

    bool has(const std::string &name) const;
    std::optional<std::string> value(const std::string &name) const;
    std::string value(const std::string &name, const std::string &fallback) const;
    const std::vector<std::string> &positional() const { return m_positional; }
    bool wantsHelp() const { return m_help; }

    // The whole number given for option `name`, checked against
    // [low, high]: true (and `value` set) when it is one or the option is
    // absent; false with the one-line `message` for anything else.
    bool Number(const std::string &name, long long low, long long high, int &value, std::string &message) const;

private:
    std::set<std::string> m_flags;
    std::map<std::string, std::string> m_values;
    std::vector<std::string> m_positional;
    std::string m_error;
    bool m_help = false;
};
