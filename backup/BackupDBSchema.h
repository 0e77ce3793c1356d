// The SQL scripts of the backup database's schema: the connection settings,
// the version-12 schema of a new file, the migration steps from each older
// version, and the work tables of the search database.
//
// The scripts are fixed texts with nothing from outside in them. Each
// migration step ends by raising user_version to its own number; the caller
// runs it as one transaction.
#pragma once

#include <cstdint>

namespace BackupDBSchema {

// The six pragmas of every connection, and again after every attach.
extern const char* const kConfigure;
// The whole version-12 schema of a new file.
extern const char* const kCreate;
// The tables and indexes of the search database, all in "backupsearch".
extern const char* const kCreateSearch;
// The step from version - 1 to version, for version 2 to 12; null otherwise.
const char* MigrationStep(int32_t version);
// Step 6 rebuilds the blocks table: it runs with synchronous off, restored
// afterwards by these.
extern const char* const kFastWrites;
extern const char* const kNormalWrites;

}  // namespace BackupDBSchema
