#pragma once

#include <filesystem>
#include <string>

// A work goes on the shelf when its first chapter is saved, unless the user
// turned that off: the setting lives in the settings file of the program
// folder (quillora-settings.json, key "shelf", {"autoAdd": true}); other keys
// of the file are kept as they are.

bool ShelfAutoAddEnabled(const std::filesystem::path &programFolder);
bool SetShelfAutoAdd(const std::filesystem::path &programFolder, bool enabled, std::string *error = nullptr);

// After a download that saved chapters into `workFolder`: puts the work on
// the shelf when the setting allows and it is not there yet, with the
// source of that name in the program folder's store. Never fails loudly: a
// shelf that cannot be written leaves the download as it was. True when the
// work is on the shelf afterwards.
bool FollowSavedWork(const std::filesystem::path &programFolder, const std::filesystem::path &workFolder);

// Once, at the first start with a shelf: every work folder saved before it
// existed goes on it. Later starts do nothing (a work taken off the shelf
// stays off).
void ScanOnFirstStart(const std::filesystem::path &programFolder);
