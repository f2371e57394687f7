// The configuration list reader over arbitrary files. A list taken from the file has a count the
// backup and the restore can work with and holds only well-formed queries; a list that is not
// taken is the built-in one. Reading the same file again gives the same list.
#include "files/config_list.h"
#include "fuzz_support.h"

namespace {

bool IsQuery(const QByteArray& query) {
    if (query.size() != 4 || query.at(3) != '?')
        return false;
    for (int i = 0; i < 3; ++i)
        if (query.at(i) < 'A' || query.at(i) > 'Z')
            return false;
    return true;
}

void CheckList(const ConfigList& list, bool fromFile) {
    if (fromFile) {
        FUZZ_CHECK(list.ConfigCount >= 1 && list.ConfigCount <= ConfigCapacity);
        // A file that ends early leaves the entries after its last line empty, never holes.
        bool ended = false;
        for (int i = 1; i <= ConfigCapacity; ++i) {
            const QByteArray& query = list.ConfigQueries[i];
            if (query.isEmpty()) {
                ended = true;
                continue;
            }
            FUZZ_CHECK(!ended && i <= list.ConfigCount);
            FUZZ_CHECK(IsQuery(query));
        }
    } else {
        ConfigList builtIn;
        builtIn.LoadDefaultConfigList();
        FUZZ_CHECK(list.ConfigCount == builtIn.ConfigCount);
        for (int i = 1; i <= ConfigCapacity; ++i) {
            const QByteArray& query = list.ConfigQueries[i];
            if (i <= builtIn.ConfigCount)
                FUZZ_CHECK(query == builtIn.ConfigQueries[i]);
            else
                FUZZ_CHECK(query.isEmpty() || IsQuery(query)); // read before a bad line
        }
    }
    for (const QByteArray& reply : list.ConfigReplies)
        FUZZ_CHECK(reply.isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScratchFile file(QStringLiteral("MEROCONF.TXT"));
    const QString path = file.Write(FuzzBytes(data, size));
    ConfigList list;
    const bool fromFile = list.ReadListFile(path);
    CheckList(list, fromFile);

    const ConfigList first = list;
    FUZZ_CHECK(list.ReadListFile(path) == fromFile);
    FUZZ_CHECK(list.ConfigCount == first.ConfigCount);
    FUZZ_CHECK(list.ConfigQueries == first.ConfigQueries);
    return 0;
}
