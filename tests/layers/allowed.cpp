// Every header the upward rows name, included from the top of the core,
// where all of them are below (the widget header aside: it needs Qt).
#include "app/ActiveSourceConfig.h"
#include "fetch/FetchReport.h"
#include "novel/WorkManifest.h"
#include "sources/SourceRecord.h"

int main() { return 0; }
