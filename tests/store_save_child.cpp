// Child process for the store tests. "save-loop N FIRST": saves inventories of
// N items, alternating between two versions from version FIRST on, until
// killed. "increment NAME
// COUNT": raises the stock of NAME by one COUNT times through
// read-change-write. "import-loop N": replaces the data file whole, as the
// import does, with two inventories of N items in turn, until killed.
// "daily-loop N FIRST": saves as "save-loop" does, each save on the next day
// from day FIRST after 2030-01-01 on, so that every save keeps a daily copy.
// "change DAY NAME": raises the stock of NAME by one on that day (yyyy-MM-dd).
// "import DAY FILE": replaces the data file whole with FILE on that day.
// All use APPDATA. "unprepared": saves, changes and replaces without
// preparing the data folder first, and prints each failure's text.

#include "store/data_file.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QStringList>

#include <chrono>
#include <cstdio>

namespace {

void two_versions(int n, store::Bestand (&versions)[2])
{
    for (int i = 0; i < n; ++i) {
        versions[0].store({QStringLiteral("Gegenstand %1").arg(i), i, 0});
        versions[1].store({QStringLiteral("Gegenstand %1").arg(i), -i, 1});
    }
}

void increment(const QString& name)
{
    store::modify([&](store::Bestand& b) {
        store::Item item = b.find(name) ? *b.find(name) : store::Item{name, 0, 0};
        ++item.ist;
        b.store(item);
        return true;
    });
}

void ready()
{
    std::puts("ready");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 2 && args.at(1) == u"unprepared") {
        const auto print = [](const store::StoreError& e) { std::puts(e.text().toUtf8().constData()); };
        std::printf("%lld\n", static_cast<long long>(store::load().size()));
        try {
            store::save({});
        } catch (const store::StoreError& e) {
            print(e);
        }
        try {
            store::modify([](store::Bestand&) { return true; });
        } catch (const store::StoreError& e) {
            print(e);
        }
        try {
            store::replace_whole("{}", std::filesystem::file_time_type::clock::now());
        } catch (const store::StoreError& e) {
            print(e);
        }
        return 0;
    }
    if (store::prepare_data_folder())
        return 2;
    if (args.size() == 4 && args.at(1) == u"save-loop") {
        const int n = args.at(2).toInt();
        const unsigned long first = args.at(3).toULong();
        store::Bestand versions[2];
        two_versions(n, versions);
        ready();
        for (unsigned long round = first;; ++round)
            store::save(versions[round % 2]);
    }
    if (args.size() == 4 && args.at(1) == u"increment") {
        const QString name = args.at(2);
        const int count = args.at(3).toInt();
        for (int i = 0; i < count; ++i)
            increment(name);
        return 0;
    }
    if (args.size() == 3 && args.at(1) == u"import-loop") {
        store::Bestand versions[2];
        two_versions(args.at(2).toInt(), versions);
        const QByteArray bytes[2] = {store::data_file::serialise(versions[0]),
                                     store::data_file::serialise(versions[1])};
        ready();
        for (unsigned round = 0;; ++round)
            store::replace_whole(bytes[round % 2], std::filesystem::file_time_type::clock::now());
    }
    if (args.size() == 4 && args.at(1) == u"daily-loop") {
        store::Bestand versions[2];
        two_versions(args.at(2).toInt(), versions);
        qint64 day = args.at(3).toLongLong();
        store::testing::set_today([&day] { return QDate(2030, 1, 1).addDays(day); });
        ready();
        for (unsigned round = 0;; ++round, ++day)
            store::save(versions[round % 2]);
    }
    if (args.size() == 4 && args.at(1) == u"change") {
        const QDate day = QDate::fromString(args.at(2), Qt::ISODate);
        store::testing::set_today([day] { return day; });
        increment(args.at(3));
        return 0;
    }
    if (args.size() == 4 && args.at(1) == u"import") {
        const QDate day = QDate::fromString(args.at(2), Qt::ISODate);
        store::testing::set_today([day] { return day; });
        QFile file(args.at(3));
        if (!file.open(QIODevice::ReadOnly))
            return 2;
        store::replace_whole(file.readAll(), std::filesystem::file_time_type::clock::now());
        return 0;
    }
    return 2;
}
