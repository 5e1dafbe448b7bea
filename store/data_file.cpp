#include "store/data_file.h"

#include "platform/system.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <string>

namespace store::data_file {
namespace {

// Reads straight into a Bestand. The ordered_json object would look up each
// member name linearly, which is quadratic on large inventories.
class InventoryReader : public nlohmann::json_sax<nlohmann::json> {
public:
    Bestand bestand;

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t v) override { return count(v); }
    bool number_unsigned(number_unsigned_t v) override
    {
        if (v > number_unsigned_t(std::numeric_limits<qint64>::max()))
            return count(std::nullopt);
        return count(qint64(v));
    }
    bool number_float(number_float_t, const string_t&) override { return count(std::nullopt); }
    bool string(string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }

    bool start_object(std::size_t) override
    {
        ++m_depth;
        if (m_depth == 2) {
            m_ist.reset();
            m_soll.reset();
        } else if (m_depth == 3) {
            return !in_count();
        }
        return true;
    }
    bool end_object() override
    {
        if (m_depth == 2) {
            if (!m_ist || !m_soll)
                return false;
            bestand.store(Item{m_name, *m_ist, *m_soll});
        }
        --m_depth;
        return true;
    }
    bool start_array(std::size_t) override
    {
        // Only values of further members may be arrays.
        if (m_depth < 2 || (m_depth == 2 && in_count()))
            return false;
        ++m_depth;
        return true;
    }
    bool end_array() override
    {
        --m_depth;
        return true;
    }
    bool key(string_t& k) override
    {
        if (m_depth == 1)
            m_name = QString::fromStdString(k);
        else if (m_depth == 2)
            m_member = k == "ist" ? Member::Ist : (k == "soll" ? Member::Soll : Member::Other);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    enum class Member { Ist, Soll, Other };

    bool in_count() const { return m_member != Member::Other; }

    bool scalar()
    {
        if (m_depth < 2)
            return false;
        return m_depth > 2 || !in_count();
    }

    bool count(std::optional<qint64> value)
    {
        if (m_depth < 2)
            return false;
        if (m_depth > 2 || !in_count())
            return true;
        if (!value)
            return false;
        // A repeated member counts with its later value.
        (m_member == Member::Ist ? m_ist : m_soll) = value;
        return true;
    }

    int m_depth = 0;
    QString m_name;
    Member m_member = Member::Other;
    std::optional<qint64> m_ist;
    std::optional<qint64> m_soll;
};

} // namespace

std::optional<Bestand> parse(const QByteArray& bytes)
{
    // The JSON reader would skip a byte-order mark silently; the file format has none.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return std::nullopt;
    InventoryReader reader;
    const bool ok = nlohmann::json::sax_parse(bytes.cbegin(), bytes.cend(), &reader,
                                              nlohmann::json::input_format_t::json, true);
    if (!ok)
        return std::nullopt;
    return std::move(reader.bestand);
}

LineEnd native_line_end()
{
    return platform::is_windows() ? LineEnd::CrLf : LineEnd::Lf;
}

QByteArray serialise(const Bestand& bestand, LineEnd line_end)
{
    nlohmann::ordered_json root = nlohmann::ordered_json::object();
    // Names are unique in a Bestand, so members go straight to the end
    // without the object's linear duplicate search.
    auto& members = root.get_ref<nlohmann::ordered_json::object_t&>();
    members.reserve(size_t(bestand.size()));
    for (const Item& item : bestand) {
        nlohmann::ordered_json value = nlohmann::ordered_json::object();
        auto& counts = value.get_ref<nlohmann::ordered_json::object_t&>();
        for (const auto& [key, count] : item.to_dict())
            counts.emplace_back(key.toStdString(), count);
        members.emplace_back(item.name.toStdString(), std::move(value));
    }
    const std::string text = root.dump(4, ' ', true);
    QByteArray out = QByteArray::fromStdString(text);
    // Every line break of the dump is structural: strings escape theirs.
    if (line_end == LineEnd::CrLf)
        out.replace("\n", "\r\n");
    return out;
}

} // namespace store::data_file
