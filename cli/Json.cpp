/*
 * Formats command output as compact JSON text.
 */
#include "Json.h"

#include <ostream>

std::string JsonText(const Json &value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void PrintJson(std::ostream &out, const Json &value)
{
    // Non-objects, and objects that already hold "version", are printed unchanged; otherwise a
    // copy gets the key added last.
    if (!value.is_object() || value.contains("version")) {
        out << JsonText(value) << '\n';
        return;
    }
    Json versioned = value;
    versioned["version"] = kJsonVersion;
    out << JsonText(versioned) << '\n';
}

std::string JsonString(std::string_view utf8)
{
    return JsonText(Json(std::string(utf8)));
}
