// A deterministic generator of survey-like text: a Zipf-distributed vocabulary of made-up words
// plus stock phrases that recur, in rows of TAB-separated cells. The same variant always gives the
// same text, so benchmark figures can be compared from run to run.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kestrium::bench {

class TextGenerator {
public:
    explicit TextGenerator(uint64_t variant = 42, size_t vocabulary = 50000) : m_rng(variant) {
        static const char* syllables[] = {"ka", "lo", "mi", "ren", "sa", "tu", "vel", "no", "pri", "dor",
                                          "el", "an", "is", "qu", "ber", "ty", "ox", "un", "ma", "ze"};
        for (size_t i = 0; i < vocabulary; ++i) {
            std::string word;
            size_t n = i;
            do {
                word += syllables[n % 20];
                n /= 20;
            } while (n > 0);
            m_words.push_back(word);
        }
        double sum = 0;
        for (size_t i = 0; i < vocabulary; ++i) {
            sum += 1.0 / std::pow(static_cast<double>(i + 1), 1.07);
            m_cdf.push_back(sum);
        }
        for (double& c : m_cdf) c /= sum;
        for (int p = 0; p < 300; ++p) {
            std::string phrase;
            const int len = 2 + static_cast<int>(m_rng() % 5);
            for (int w = 0; w < len; ++w) phrase += (w ? " " : "") + word();
            m_stock.push_back(phrase);
        }
    }

    const std::string& word() {
        const double u = std::uniform_real_distribution<double>(0.0, 1.0)(m_rng);
        const size_t i = static_cast<size_t>(std::lower_bound(m_cdf.begin(), m_cdf.end(), u) - m_cdf.begin());
        return m_words[std::min(i, m_words.size() - 1)];
    }

    // One row: 1 to 4 cells of 1 to 12 words, sometimes a stock phrase, sometimes capitalised.
    void row(std::string& out) {
        const int cells = 1 + static_cast<int>(m_rng() % 4);
        for (int c = 0; c < cells; ++c) {
            if (c) out.push_back('\t');
            const int words = 1 + static_cast<int>(m_rng() % 12);
            for (int w = 0; w < words; ++w) {
                if (w) out.push_back(' ');
                if (m_rng() % 8 == 0) {
                    out += m_stock[m_rng() % m_stock.size()];
                } else {
                    const std::string& wd = word();
                    if (w == 0 && m_rng() % 3 == 0) {
                        out.push_back(static_cast<char>(wd[0] - 32));
                        out.append(wd, 1);
                    } else {
                        out += wd;
                    }
                }
            }
        }
    }

    // Rows until `bytes` of text were made, one row per line.
    std::vector<std::string> rows(size_t bytes) {
        std::vector<std::string> out;
        size_t total = 0;
        while (total < bytes) {
            std::string line;
            row(line);
            total += line.size() + 1;
            out.push_back(std::move(line));
        }
        return out;
    }

private:
    std::mt19937_64 m_rng;
    std::vector<std::string> m_words;
    std::vector<double> m_cdf;
    std::vector<std::string> m_stock;
};

}  // namespace kestrium::bench
