/*
 * Splits a command's words into flags, option values and positional arguments in one pass, keeping
 * only the first error so that a command reports one line. The getters then read those three
 * stores, and Number checks an option's text as a bounded whole number.
 */
#include "CliArgs.h"

#include <charconv>

CliArgs::CliArgs(const std::vector<std::string> &args, std::set<std::string> flags, std::set<std::string> options)
{
    // Set by "--"; from then on every word, even "-h", is positional.
    bool onlyPositional = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // "-" alone and any word not starting with '-' land here, so standard input can be named
        // as "-".
        if (onlyPositional || arg.size() < 2 || arg[0] != '-') {
            m_positional.push_back(arg);
            continue;
        }
        if (arg == "-h") {
            m_help = true;
            continue;
        }
        if (arg[1] != '-') {
            if (m_error.empty())
                m_error = "unknown option " + arg + " (a value that starts with '-' goes after '--')";
            continue;
        }
        if (arg == "--") {
            onlyPositional = true;
            continue;
        }
        std::string name = arg.substr(2);
        std::optional<std::string> inlineValue;
        // Only the first '=' splits: "--name=a=b" gives option "name" the value "a=b".
        if (const auto eq = name.find('='); eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        if (name == "help") {
            m_help = true;
        } else if (flags.count(name)) {
            if (inlineValue) {
                if (m_error.empty())
                    m_error = "option --" + name + " takes no value";
                continue;
            }
            m_flags.insert(name);
        } else if (options.count(name)) {
            if (inlineValue) {
                m_values[name] = *inlineValue;
            } else if (i + 1 < args.size()) {
                // The next word is taken whatever it looks like, so "--name -x" sets name to "-x"
                // rather than failing.
                m_values[name] = args[++i];
            } else if (m_error.empty()) {
                m_error = "option --" + name + " needs a value";
            }
        } else if (m_error.empty()) {
            m_error = "unknown option --" + name;
        }
    }
}

bool CliArgs::has(const std::string &name) const
{
    return m_flags.count(name) > 0 || m_values.count(name) > 0;
}

std::optional<std::string> CliArgs::value(const std::string &name) const
{
    const auto it = m_values.find(name);
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

std::string CliArgs::value(const std::string &name, const std::string &fallback) const
{
    return value(name).value_or(fallback);
}

bool CliArgs::Number(const std::string &name, long long low, long long high, int &value, std::string &message) const
{
    // `value` is the out parameter here, so the lookup goes through this->value; an absent option
    // returns true with `value` untouched, keeping the caller's default.
    const auto text = this->value(name);
    if (!text)
        return true;
    long long number = 0;
    const char *end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, number);
    // from_chars refuses '+', blanks and overflow, and stop == end refuses trailing text: with [1,
    // 16], "8" passes while "8x", "+8" and "20" fail.
    if (!text->empty() && error == std::errc() && stop == end && number >= low && number <= high) {
        value = static_cast<int>(number);
        return true;
    }
    message = "--" + name + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    return false;
}
