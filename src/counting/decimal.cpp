#include "decimal.h"

// Transitional: the full arithmetic follows.
namespace kestrium {

Decimal Decimal::fromInteger(int64_t value) {
    Decimal d;
    d.m_coefficient = value;
    return d;
}

std::optional<Decimal> Decimal::fromDouble(double) { return std::nullopt; }
std::optional<Decimal> Decimal::fromPlainText(std::string_view) { return std::nullopt; }
bool Decimal::add(const Decimal&) { return false; }
std::string Decimal::toString() const { return "0"; }
std::optional<Decimal> Decimal::ratio(const Decimal&, const Decimal&, int) { return std::nullopt; }
int Decimal::compare(const Decimal& other) const {
    return m_coefficient < other.m_coefficient ? -1 : m_coefficient > other.m_coefficient ? 1 : 0;
}
NumberText readNumberText(std::string_view, bool) { return {NumberTextKind::NotNumber, {}}; }

}  // namespace kestrium
