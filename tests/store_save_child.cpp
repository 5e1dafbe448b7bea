// Child process for the store tests. "save-loop N FIRST": saves inventories of
// N items, alternating between two versions from version FIRST on, until
// killed. "increment NAME
// COUNT": raises the stock of NAME by one COUNT times through
// read-change-write. Both use APPDATA.

#include "store/store.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (store::prepare_data_folder())
        return 2;
    if (args.size() == 4 && args.at(1) == u"save-loop") {
        const int n = args.at(2).toInt();
        const unsigned long first = args.at(3).toULong();
        store::Bestand versions[2];
        for (int i = 0; i < n; ++i) {
            versions[0].store({QStringLiteral("Gegenstand %1").arg(i), i, 0});
            versions[1].store({QStringLiteral("Gegenstand %1").arg(i), -i, 1});
        }
        std::puts("ready");
        std::fflush(stdout);
        for (unsigned long round = first;; ++round)
            store::save(versions[round % 2]);
    }
    if (args.size() == 4 && args.at(1) == u"increment") {
        const QString name = args.at(2);
        const int count = args.at(3).toInt();
        for (int i = 0; i < count; ++i) {
            store::modify([&](store::Bestand& b) {
                store::Item item = b.find(name) ? *b.find(name) : store::Item{name, 0, 0};
                ++item.ist;
                b.store(item);
                return true;
            });
        }
        return 0;
    }
    return 2;
}
