// The program's start-up without its window, for the process tests: the same start as
// the program's, then the values it read, one "name=value" per line, before the program's
// own started line.
#include <cstdio>

#include "core/configuration.h"
#include "app/startup.h"

int main() {
    return app::StartProgram([] {
        const TZarpelResources& c = TZarpelResources::GetInstance();
        auto put = [](const char* name, const std::string& value) { std::printf("%s=%s\n", name, value.c_str()); };
        put("AppPath", TZarpelResources::AppPath());
        put("DatabaseHost", c.DatabaseHost());
        put("DatabasePort", std::to_string(c.DatabasePort()));
        put("DatabaseSchema", c.DatabaseSchema());
        put("DatabaseAlias", c.DatabaseAlias());
        put("DatabaseUsername", c.DatabaseUsername());
        put("DatabasePassword", c.DatabasePassword());
        put("DatabaseAliasKova", c.DatabaseAliasKova());
        put("VelquarineCloud", c.VelquarineCloud());
        put("ProxyHost", c.ProxyHost());
        put("ProxyPort", std::to_string(c.ProxyPort()));
        put("ProxyUsername", c.ProxyUsername());
        put("ProxyPassword", c.ProxyPassword());
        put("DatabaseSQLiteFile", c.DatabaseSQLiteFile());
        put("DatabaseOdbcDriver", c.DatabaseOdbcDriver());
        return app::WriteStartedLine();
    });
}
