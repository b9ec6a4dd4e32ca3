#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

struct WorkManifest;

// Which folder a work's chapters go to. A work folder belongs to one work
// address, and its manifest says which: programFolder / source / NAME for
// the first work of that name, "NAME (2)", "NAME (3)" ... for other works
// that share it, so a download never writes into another work's folder. A
// folder without a manifest (made by hand, or by an older version) is taken
// by the first work that comes; a folder whose manifest cannot be read is
// nobody's to take.
//
//   const WorkFolderClaim claim = ClaimWorkFolder(programFolder, identity);
//   if (claim.ok()) ... claim.folder ...

// The name a work's folder takes, code page: `name` when it makes a folder
// name; else the title of the work page; else the first line of the work
// data; else one made of the work's address. Never empty.
std::string UsableWorkName(std::string_view name, std::string_view workPageText, std::string_view workData,
                           std::string_view workAddress);

// True when `name` makes a folder name of its own (it does not clean away
// to nothing, as "", "." or ". . ." do).
bool IsUsableFolderName(std::string_view name);

// Where the work's folder is, or would be made: the folder whose manifest
// names `workAddress`, else the first free one. A work name that makes no
// folder name is replaced by one made of the address (UsableWorkName), as
// the claim does. Creates nothing.
std::filesystem::path FindWorkFolder(const std::filesystem::path &programFolder, std::string_view sourceNameGbk,
                                     std::string_view workNameGbk, std::string_view workAddressGbk);

// The chapters saved in the work's folder, by its manifest: address -> file
// name (code page), for files that are there and not empty. Empty when the
// work has no folder or manifest yet.
std::map<std::string, std::string> SavedChapterFiles(const std::filesystem::path &programFolder,
                                                     std::string_view sourceNameGbk, std::string_view workNameGbk,
                                                     std::string_view workAddressGbk);

struct WorkFolderClaim {
    std::filesystem::path folder;
    std::string error; // English, the system's reason; empty when the folder is ours

    bool ok() const { return error.empty(); }
};

// Finds the work's folder as FindWorkFolder does, creates it and, when it
// has no manifest yet, writes one that names the work (identity only, no
// chapters) under the folder's lock, so a second work arriving at the same
// moment takes the next name instead. The identity's source and work names
// name the folder (the work name made usable first, as FindWorkFolder does).
WorkFolderClaim ClaimWorkFolder(const std::filesystem::path &programFolder, const WorkManifest &identity);
