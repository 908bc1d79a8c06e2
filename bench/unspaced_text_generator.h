// A deterministic generator of survey-like answers in scripts written without spaces: Chinese,
// Japanese and Thai, from a small built-in vocabulary of common words of each, run together as
// those scripts are written, with their punctuation ("，", "、", "。", "！"), ASCII brand names
// and numbers among them, and answers that recur. For timing --words dictionary; the same
// variant always gives the same text.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kestrium::bench {

class UnspacedTextGenerator {
public:
    explicit UnspacedTextGenerator(uint64_t variant = 42) : m_rng(variant) {
        for (int i = 0; i < 200; ++i) {
            std::string answer;
            clauses(answer, 1 + next(2));
            m_stock.push_back(answer);
        }
    }

    // One row: 1 to 3 cells, each an answer of 1 to 4 clauses, or one that recurs.
    void row(std::string& out) {
        const uint64_t cells = 1 + next(3);
        for (uint64_t c = 0; c < cells; ++c) {
            if (c) out.push_back('\t');
            if (next(6) == 0) {
                out += m_stock[next(m_stock.size())];
            } else {
                clauses(out, 1 + next(4));
            }
        }
    }

private:
    enum Language { Chinese, Japanese, Thai };

    struct Vocabulary {
        std::vector<const char*> words;
        const char* pause;  // between clauses
        const char* end;    // after the last
    };

    static const Vocabulary& vocabulary(Language language) {
        static const Vocabulary chinese{
            {"价格",   "很",   "便宜", "质量", "非常", "好",   "物流", "快",   "包装",   "也",
             "服务",   "态度", "满意", "产品", "推荐", "购买", "不错", "下次", "还会",   "客服",
             "手机",   "电池", "屏幕", "清晰", "发货", "速度", "收到", "喜欢", "颜色",   "漂亮",
             "性价比", "高",   "有点", "贵",   "一般", "问题", "没有", "使用", "方便",   "声音",
             "效果",   "我",   "的",   "了",   "是",   "就是", "朋友", "已经", "第二次", "买"},
            "\xEF\xBC\x8C",   // ，
            "\xE3\x80\x82"};  // 。
        static const Vocabulary japanese{
            {"商品",     "は",       "値段",       "が",       "安い",   "です",   "とても",
             "良い",     "電池",     "の",         "長持ち",   "します", "画面",   "綺麗",
             "配送",     "早い",     "満足",       "また",     "買い",   "たい",   "少し",
             "高い",     "使い",     "やすい",     "デザイン", "可愛い", "サイズ", "ぴったり",
             "品質",     "問題",     "ありません", "でした",   "も",     "に",     "を",
             "思います", "おすすめ", "届き",       "ました",   "スマホ"},
            "\xE3\x80\x81",   // 、
            "\xE3\x80\x82"};  // 。
        static const Vocabulary thai{
            {"ราคา",    "ถูก",  "มาก", "คุณภาพ", "ดี",   "สินค้า",  "ส่ง",  "เร็ว",  "บริการ", "ประทับใจ",
             "แบตเตอรี่", "ทน",  "จอ",  "สวย",   "ชอบ", "แนะนำ", "ซื้อ",  "อีก",   "ค่ะ",    "ครับ",
             "ใช้",      "ง่าย", "สี",   "ไม่",    "มี",   "ปัญหา",  "เลย", "พอใช้", "แพง",   "นิดหน่อย"},
            " ",  // Thai sets clauses apart with a space
            ""};
        switch (language) {
            case Chinese:
                return chinese;
            case Japanese:
                return japanese;
            default:
                return thai;
        }
    }

    uint64_t next(uint64_t n) { return m_rng() % n; }

    // A word of the vocabulary, the first ones more often (about as words of a language are).
    const char* word(const Vocabulary& v) {
        const uint64_t n = v.words.size();
        return v.words[next(2) ? next(n / 4) : next(n)];
    }

    void clauses(std::string& out, uint64_t count) {
        static const char* const names[] = {"iPhone15", "Galaxy", "5G", "USB-C", "128GB",
                                            "Xiaomi",   "OK",     "3",  "100",   "2024"};
        const uint64_t pick = next(10);
        const Language language = pick < 5 ? Chinese : pick < 8 ? Japanese : Thai;
        const Vocabulary& v = vocabulary(language);
        for (uint64_t c = 0; c < count; ++c) {
            if (c) out += v.pause;
            const uint64_t words = 2 + next(7);
            for (uint64_t w = 0; w < words; ++w) {
                // Now and then a name or a number among the words, as written, without spaces.
                out += next(12) == 0 ? names[next(10)] : word(v);
            }
        }
        out += next(5) == 0 ? "\xEF\xBC\x81" : v.end;  // ！ or the usual end
    }

    std::mt19937_64 m_rng;
    std::vector<std::string> m_stock;
};

}  // namespace kestrium::bench
