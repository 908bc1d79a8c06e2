// gen-search-terms OUT_PREFIX [ROWS [VARIANT]]: writes a search-terms report as an ad platform exports
// it, OUT_PREFIX.csv and OUT_PREFIX.xlsx with the same rows, for timing counts that add up columns
// (bench/e2e/search_terms.sh). ROWS defaults to 1,000,000; the same variant always gives the same
// bytes.
//
// The layout is the export's: a title line and a date-range line above the header, one row per
// search term and match, and a "Total: account" row at the end. Search terms are lower-case, as
// the platforms report them, 2 to 6 words built from Zipf-weighted product words, attributes,
// made-up brands and the usual modifiers ("cheap", "best", "near me", "2026"), with a share of
// terms that recur across campaigns and match types, so that a million rows hold a few hundred
// thousand distinct phrases of 1 to 3 words. Metrics: impressions heavy-tailed and never below
// clicks, cost in whole cents, conversions mostly 0 and sometimes fractional (attribution splits
// a conversion: 0.5, 0.33, 1.33...). Every amount is kept in hundredths, so the total row is exact
// and the csv and xlsx hold the same numbers; in the xlsx they are number cells with number and
// currency formats.
#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// Word lists. Several words are phrases of their own ("near me", "sleeping bag"): the platforms
// report what people typed, and such pairs are what make the frequent 2-word phrases.
// clang-format off
const char* const kProducts[] = {
    "shoes", "running shoes", "trainers", "sneakers", "boots", "hiking boots", "walking boots",
    "sandals", "slippers", "wellies", "jacket", "rain jacket", "coat", "parka", "fleece", "hoodie",
    "jumper", "t shirt", "shirt", "leggings", "shorts", "joggers", "jeans", "socks", "gloves",
    "hat", "beanie", "backpack", "rucksack", "daypack", "tent", "sleeping bag", "camping chair",
    "head torch", "water bottle", "flask", "trekking poles", "gaiters", "insoles", "laces",
    "waterproof trousers", "base layer", "sports bra", "cycling shorts", "helmet", "bike lights",
    "yoga mat", "gym bag", "swimsuit", "goggles", "wetsuit", "ski jacket", "ski pants",
    "snow boots", "football boots", "tennis shoes", "golf shoes", "climbing shoes", "crampons",
    "watch", "gps watch", "fitness tracker", "headphones", "earbuds", "sunglasses", "umbrella",
    "duffel bag", "bum bag", "cap", "scarf", "thermal socks", "compression socks", "knee brace",
    "foam roller", "dumbbells", "kettlebell", "resistance bands", "skipping rope", "tracksuit",
    "windbreaker", "gilet", "poncho", "bivvy bag", "stove", "cool box", "hammock", "mug"
};
const char* const kAudiences[] = {
    "womens", "mens", "kids", "women's", "men's", "ladies", "boys", "girls", "unisex", "junior",
    "toddler", "baby", "youth", "adult", "teen"
};
const char* const kAttributes[] = {
    "waterproof", "lightweight", "black", "white", "grey", "navy", "blue", "red", "green", "pink",
    "brown", "beige", "leather", "suede", "wool", "merino", "cotton", "gore tex", "insulated",
    "breathable", "wide fit", "slip on", "trail", "road", "winter", "summer", "warm", "packable",
    "vegan", "recycled", "ultralight", "heated", "padded", "hooded", "long", "short", "high", "low",
    "zip", "wide", "narrow", "extra large", "small", "large", "2 person", "4 person", "3 season",
    "cushioned", "carbon", "barefoot", "minimalist", "retro", "classic", "cheap", "budget",
    "premium", "luxury", "durable", "reflective", "thermal", "stretch"
};
const char* const kActivities[] = {
    "running", "hiking", "walking", "trail running", "camping", "climbing", "cycling", "gym",
    "yoga", "tennis", "football", "golf", "skiing", "snowboarding", "swimming", "travel", "fishing",
    "hunting", "festival", "marathon", "crossfit", "netball", "rugby", "hockey"
};
const char* const kIntents[] = {
    "cheap", "best", "buy", "discount", "top", "affordable", "good", "new", "used", "where to buy",
    "how to clean", "how to wash", "what size", "compare", "cheapest", "review", "reviews of",
    "sale", "deals on", "second hand", "custom", "personalised", "replacement", "spare"
};
const char* const kSuffixes[] = {
    "near me", "online", "sale", "uk", "2026", "2025", "for women", "for men", "for kids",
    "for sale", "under 50", "under 100", "reviews", "review", "clearance", "free delivery",
    "black friday", "deals", "discount code", "voucher code", "outlet", "store", "shop", "ireland",
    "size 4", "size 5", "size 6", "size 7", "size 8", "size 9", "size 10", "size 11", "size 12",
    "in stock", "next day delivery", "click and collect", "reddit", "amazon", "ebay", "argos",
    "for flat feet", "for wide feet", "for beginners", "for plantar fasciitis", "with pockets",
    "with hood", "vs", "price", "london", "manchester", "glasgow", "dublin", "birmingham"
};
const char* const kModels[] = {
    "pro", "max", "air", "ultra", "lite", "plus", "gtx", "x", "2", "3", "4", "5", "v2", "v3", "evo",
    "elite", "sport", "trail", "mid", "low", "hi", "xt", "gt", "zero", "one", "neo"
};
const char* const kSyllables[] = {
    "vel", "or", "tre", "kka", "sal", "omon", "ber", "gha", "no", "va", "zen", "ith", "mar", "mot",
    "pat", "agon", "ico", "lum", "bra", "sto", "rin", "dra", "keh", "ora", "nix", "tal", "quo",
    "fen", "ryx", "ula", "hel", "dan", "sko", "vik", "ard", "eon"
};

// clang-format on

struct MatchType {
    const char* name;
    int weight;  // per 100
};
const MatchType kMatchTypes[] = {
    {"Exact match", 22},  {"Exact match (close variant)", 14},
    {"Phrase match", 24}, {"Phrase match (close variant)", 10},
    {"Broad match", 30},
};
const char* const kCampaigns[] = {"Brand - Search - UK",        "Generic - Footwear - UK",
                                  "Generic - Clothing - UK",    "Generic - Outdoor - UK",
                                  "Generic - Accessories - UK", "Generic - Footwear - IE",
                                  "Competitors - Search",       "DSA - All pages",
                                  "Sale - Black Friday",        "Generic - Fitness - UK"};

template <typename T, size_t N>
constexpr size_t count(const T (&)[N]) {
    return N;
}

class Random {
public:
    explicit Random(uint64_t variant) : m_state(variant * 0x9E3779B97F4A7C15ull + 1) {}

    // splitmix64: the same numbers on every platform, which the standard distributions are not.
    uint64_t next() {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    size_t below(size_t n) { return static_cast<size_t>(next() % n); }
    bool chance(double p) { return uniform() < p; }
    double normal() {
        const double u = 1.0 - uniform();  // (0, 1]
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * uniform());
    }
    double logNormal(double median, double sigma) { return median * std::exp(sigma * normal()); }
    // Successes in n trials: each trial drawn while n is small, the normal approximation above.
    uint64_t binomial(uint64_t n, double p) {
        if (n <= 64) {
            uint64_t k = 0;
            for (uint64_t i = 0; i < n; ++i) k += chance(p) ? 1 : 0;
            return k;
        }
        const double mean = static_cast<double>(n) * p;
        const double k = std::round(mean + std::sqrt(mean * (1.0 - p)) * normal());
        return static_cast<uint64_t>(std::clamp(k, 0.0, static_cast<double>(n)));
    }

private:
    uint64_t m_state;
};

// Picks an index with probability falling as 1 / (rank + 1)^s: a few entries common, a long tail.
class Zipf {
public:
    Zipf(size_t n, double s) {
        double sum = 0;
        for (size_t i = 0; i < n; ++i) {
            sum += 1.0 / std::pow(static_cast<double>(i + 1), s);
            m_cdf.push_back(sum);
        }
        for (double& c : m_cdf) c /= sum;
    }
    size_t pick(Random& random) const {
        const auto it = std::lower_bound(m_cdf.begin(), m_cdf.end(), random.uniform());
        return std::min(static_cast<size_t>(it - m_cdf.begin()), m_cdf.size() - 1);
    }

private:
    std::vector<double> m_cdf;
};

// A search term with what chose its campaign and ad group.
struct Term {
    std::string text;
    std::string product;  // the product it names, as listed (the ad group's name)
    bool brand = false;   // names a brand
};

struct Row {
    std::string term;
    const char* matchType = "";
    const char* campaign = "";
    std::string adGroup;
    // Amounts in hundredths: cost and value in cents, conversions in hundredths of one.
    int64_t impressions = 0, clicks = 0, cost = 0, conversions = 0, value = 0;
};

class ReportGenerator {
public:
    explicit ReportGenerator(uint64_t variant)
        : m_random(variant),
          m_products(count(kProducts), 1.0),
          m_attributes(count(kAttributes), 0.9),
          m_activities(count(kActivities), 0.9),
          m_intents(count(kIntents), 1.1),
          m_suffixes(count(kSuffixes), 1.0),
          m_brandPick(3000, 1.05),
          m_recurring(200000, 0.5) {
        // Brands: made-up names of two or three syllables, most common first. The index is
        // scrambled (7919 is prime to 36^3), so neighbours in rank do not share their syllables.
        const size_t n = count(kSyllables);
        std::set<std::string> seen;
        for (size_t i = 0; m_brands.size() < 3000 && i < n * n * n; ++i) {
            const size_t j = i * 7919 % (n * n * n);
            std::string name = kSyllables[j % n];
            name += kSyllables[j / n % n];
            if (j % 3 != 0) name += kSyllables[j / (n * n)];
            if (seen.insert(name).second) m_brands.push_back(std::move(name));
        }
        // Terms people search again and again, reported once per campaign and match type.
        for (size_t i = 0; i < 200000; ++i) m_recurringTerms.push_back(freshTerm());
    }

    void next(Row& row) {
        const Term term =
            m_random.chance(0.45) ? m_recurringTerms[m_recurring.pick(m_random)] : freshTerm();
        row.term = term.text;
        int roll = static_cast<int>(m_random.below(100));
        for (const MatchType& type : kMatchTypes) {
            row.matchType = type.name;
            if ((roll -= type.weight) < 0) break;
        }
        const bool brand = term.brand && m_random.chance(0.6);
        row.campaign =
            brand ? kCampaigns[0] : kCampaigns[1 + m_random.below(count(kCampaigns) - 1)];
        row.adGroup = term.product;
        row.adGroup[0] = static_cast<char>(row.adGroup[0] - 'a' + 'A');
        if (m_random.chance(0.3)) row.adGroup += " - Generic";

        // Most terms are seen a handful of times; a few thousands of times.
        row.impressions = std::max<int64_t>(
            1, std::min<int64_t>(2000000, std::llround(m_random.logNormal(3.0, 1.7))));
        const double ctr = std::min(0.9, m_random.logNormal(brand ? 0.18 : 0.05, 0.8));
        row.clicks = static_cast<int64_t>(m_random.binomial(row.impressions, ctr));
        row.cost = row.conversions = row.value = 0;
        if (row.clicks == 0) return;
        const double cpc =
            m_random.logNormal(brand ? 0.25 : 0.7, 0.6) * (0.85 + 0.3 * m_random.uniform());
        row.cost =
            std::max<int64_t>(1, std::llround(cpc * 100.0 * static_cast<double>(row.clicks)));
        const double rate = std::min(0.6, m_random.logNormal(brand ? 0.08 : 0.03, 0.7));
        const uint64_t converted = m_random.binomial(static_cast<uint64_t>(row.clicks), rate);
        for (uint64_t i = 0; i < converted; ++i) row.conversions += credit();
        if (row.conversions > 0) {
            const double order = m_random.logNormal(55.0, 0.7);
            row.value = std::llround(order * static_cast<double>(row.conversions));
        }
    }

private:
    // A conversion's share of credit, in hundredths: whole mostly, split between clicks otherwise.
    int64_t credit() {
        const double u = m_random.uniform();
        if (u < 0.62) return 100;
        if (u < 0.74) return 50;
        if (u < 0.80) return 33;
        if (u < 0.86) return 67;
        if (u < 0.89) return 25;
        if (u < 0.92) return 75;
        return 1 + static_cast<int64_t>(m_random.below(99));
    }

    void add(std::vector<std::string>& words, const std::string& part) {
        size_t start = 0;
        while (start <= part.size()) {
            const size_t space = part.find(' ', start);
            words.push_back(part.substr(start, space - start));
            if (space == std::string::npos) break;
            start = space + 1;
        }
    }

    // A product, now and then misspelt as typed ("sneekers"), which makes the long tail longer.
    std::string product(Term& term) {
        std::string p = kProducts[m_products.pick(m_random)];
        term.product = p;
        if (p.size() > 4 && m_random.chance(0.03)) {
            const size_t at = 1 + m_random.below(p.size() - 2);
            if (p[at] != ' ' && p[at + 1] != ' ') std::swap(p[at], p[at + 1]);
        }
        return p;
    }

    std::string brand() {
        std::string b = m_brands[m_brandPick.pick(m_random)];
        if (m_random.chance(0.3)) {
            b += ' ';
            b += kModels[m_random.below(count(kModels))];
        }
        if (m_random.chance(0.1)) {
            b += ' ';
            b += std::to_string(100 + m_random.below(900));
        }
        return b;
    }

    Term freshTerm() {
        Term term;
        std::vector<std::string>& words = m_words;
        for (;;) {
            words.clear();
            term.brand = false;
            if (m_random.chance(0.22)) add(words, kIntents[m_intents.pick(m_random)]);
            if (m_random.chance(0.35)) {
                add(words, brand());
                term.brand = true;
            }
            if (m_random.chance(0.3)) add(words, kAudiences[m_random.below(count(kAudiences))]);
            if (m_random.chance(0.4)) add(words, kAttributes[m_attributes.pick(m_random)]);
            if (m_random.chance(0.3)) add(words, kActivities[m_activities.pick(m_random)]);
            add(words, product(term));
            if (m_random.chance(0.35)) {
                const std::string suffix = kSuffixes[m_suffixes.pick(m_random)];
                add(words, suffix);
                if (suffix == "vs") add(words, brand());
            }
            if (words.size() >= 2 && words.size() <= 6) break;
        }
        term.text = words[0];
        for (size_t i = 1; i < words.size(); ++i) term.text += ' ' + words[i];
        return term;
    }

    Random m_random;
    Zipf m_products, m_attributes, m_activities, m_intents, m_suffixes, m_brandPick, m_recurring;
    std::vector<std::string> m_brands;
    std::vector<Term> m_recurringTerms;
    std::vector<std::string> m_words;  // kept, so a term's words reuse their buffers
};

const char* const kHeader[] = {"Search term", "Match type", "Campaign",    "Ad group",   "Impr.",
                               "Clicks",      "Cost",       "Conversions", "Conv. value"};
const char* const kTitle = "Search terms report";
const char* const kDates = "1 November 2026 - 30 November 2026";
const char* const kTotal = "Total: account";

// Hundredths as the export writes them: "1234.50", "0.00".
std::string hundredths(int64_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(v / 100),
                  static_cast<long long>(v % 100));
    return text;
}

void csvField(std::string& out, const std::string& text) {
    if (text.find_first_of(",\"\n") == std::string::npos) {
        out += text;
        return;
    }
    out += '"';
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

class XlsxReport {
public:
    explicit XlsxReport(const std::string& path) {
        // The default mode keeps every cell until the end and writes strings shared, as office
        // applications and the platforms' exports do (the constant-memory mode writes them inline).
        m_book = workbook_new(path.c_str());
        if (!m_book) return;
        // A fixed creation time, so the same variant gives the same bytes.
        lxw_doc_properties properties{};
        properties.created = 1796083200;  // 1 December 2026
        workbook_set_properties(m_book, &properties);
        m_sheet = workbook_add_worksheet(m_book, "Search terms report");
        m_count = workbook_add_format(m_book);
        format_set_num_format(m_count, "#,##0");
        m_decimal = workbook_add_format(m_book);
        format_set_num_format(m_decimal, "#,##0.00");
        m_money = workbook_add_format(m_book);
        format_set_num_format(m_money, "\"\xC2\xA3\"#,##0.00");  // £
        worksheet_write_string(m_sheet, 0, 0, kTitle, nullptr);
        worksheet_write_string(m_sheet, 1, 0, kDates, nullptr);
        for (lxw_col_t c = 0; c < count(kHeader); ++c)
            worksheet_write_string(m_sheet, 2, c, kHeader[c], nullptr);
    }
    bool ok() const { return m_book && m_sheet; }

    void write(lxw_row_t r, const Row& row, bool total) {
        worksheet_write_string(m_sheet, r, 0, total ? kTotal : row.term.c_str(), nullptr);
        if (!total) {
            worksheet_write_string(m_sheet, r, 1, row.matchType, nullptr);
            worksheet_write_string(m_sheet, r, 2, row.campaign, nullptr);
            worksheet_write_string(m_sheet, r, 3, row.adGroup.c_str(), nullptr);
        }
        worksheet_write_number(m_sheet, r, 4, static_cast<double>(row.impressions), m_count);
        worksheet_write_number(m_sheet, r, 5, static_cast<double>(row.clicks), m_count);
        // Hundredths as doubles: 1234.5 is stored as the nearest double to it, which is what an
        // export's "1234.50" is read as, and is written back out as "1234.5".
        worksheet_write_number(m_sheet, r, 6, static_cast<double>(row.cost) / 100.0, m_money);
        worksheet_write_number(m_sheet, r, 7, static_cast<double>(row.conversions) / 100.0,
                               m_decimal);
        worksheet_write_number(m_sheet, r, 8, static_cast<double>(row.value) / 100.0, m_money);
    }

    lxw_error close() { return workbook_close(m_book); }

private:
    lxw_workbook* m_book = nullptr;
    lxw_worksheet* m_sheet = nullptr;
    lxw_format* m_count = nullptr;
    lxw_format* m_decimal = nullptr;
    lxw_format* m_money = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: gen-search-terms OUT_PREFIX [ROWS [VARIANT]]\n");
        return 2;
    }
    const std::string prefix = argv[1];
    const uint64_t rows = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1000000;
    const uint64_t variant = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 42;
    // Three lines above the rows and the total below: a sheet holds 1,048,576.
    if (rows < 1 || rows > 1048572) {
        std::fprintf(stderr, "gen-search-terms: ROWS is 1 to 1048572 (one sheet)\n");
        return 2;
    }

    const std::string csvPath = prefix + ".csv";
    std::FILE* csv = std::fopen(csvPath.c_str(), "wb");
    if (!csv) {
        std::fprintf(stderr, "gen-search-terms: cannot write %s\n", csvPath.c_str());
        return 1;
    }
    XlsxReport xlsx(prefix + ".xlsx");
    if (!xlsx.ok()) {
        std::fprintf(stderr, "gen-search-terms: cannot write %s.xlsx\n", prefix.c_str());
        return 1;
    }
    std::string line = std::string(kTitle) + "\n" + kDates + "\n";
    for (size_t c = 0; c < count(kHeader); ++c) {
        if (c) line += ',';
        line += kHeader[c];
    }
    line += '\n';

    ReportGenerator generator(variant);
    Row row, total;
    for (uint64_t r = 0; r <= rows; ++r) {
        const bool isTotal = r == rows;
        if (!isTotal) {
            generator.next(row);
            total.impressions += row.impressions;
            total.clicks += row.clicks;
            total.cost += row.cost;
            total.conversions += row.conversions;
            total.value += row.value;
        }
        const Row& out = isTotal ? total : row;
        if (isTotal) {
            line += std::string(kTotal) + ",,,,";
        } else {
            csvField(line, row.term);
            line += ',';
            line += row.matchType;
            line += ',';
            csvField(line, row.campaign);
            line += ',';
            csvField(line, row.adGroup);
            line += ',';
        }
        line += std::to_string(out.impressions) + ',' + std::to_string(out.clicks) + ',' +
                hundredths(out.cost) + ',' + hundredths(out.conversions) + ',' +
                hundredths(out.value) + '\n';
        if (line.size() > (1 << 20) || isTotal) {
            std::fwrite(line.data(), 1, line.size(), csv);
            line.clear();
        }
        xlsx.write(static_cast<lxw_row_t>(r + 3), out, isTotal);
    }
    if (std::fclose(csv) != 0) {
        std::fprintf(stderr, "gen-search-terms: cannot write %s\n", csvPath.c_str());
        return 1;
    }
    if (const lxw_error error = xlsx.close(); error != LXW_NO_ERROR) {
        std::fprintf(stderr, "gen-search-terms: cannot write %s.xlsx: %s\n", prefix.c_str(),
                     lxw_strerror(error));
        return 1;
    }
    return 0;
}
