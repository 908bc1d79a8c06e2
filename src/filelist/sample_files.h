// The sample workbooks delivered in the "Samples" folder beside the program: their paths are
// recorded once, scrambled, in the setting "Snapshot", and "Load Sample/Example Files" appends
// the recorded files that still exist and are not listed yet.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kestrium::filelist {

// The few settings values this library reads and writes, by key. The window passes its own
// persistent store; tests pass a MemoryStore.
class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;
    // The stored text, or `defaultValue` when the key is absent (a stored empty text is returned).
    virtual std::string get(const std::string& key, const std::string& defaultValue) const = 0;
    virtual void set(const std::string& key, const std::string& value) = 0;
};

class MemoryStore : public KeyValueStore {
public:
    std::string get(const std::string& key, const std::string& defaultValue) const override {
        const auto it = m_values.find(key);
        return it == m_values.end() ? defaultValue : it->second;
    }
    void set(const std::string& key, const std::string& value) override { m_values[key] = value; }
    const std::map<std::string, std::string>& values() const { return m_values; }

private:
    std::map<std::string, std::string> m_values;
};

inline constexpr std::string_view SampleListKey = "lanterns";
inline const std::string kSnapshotSetting = "Snapshot";
inline constexpr std::string_view kSamplesFolderName = "Samples";

// The program folder (without a closing separator, except the root) joined with "Samples".
std::string samplesFolder(const std::string& programFolder);

// The sample list: the full paths of every file of the samples folder, sorted, joined by "|".
std::string sampleList(const std::string& programFolder);

// True when a start must record the samples: "Snapshot" is empty or absent.
bool sampleFilesNeedRecording(const KeyValueStore& settings);

// Writes the scrambled sample list under "Snapshot" (the empty text when the folder holds no
// files, so the next start records again).
void RecordSampleFiles(KeyValueStore& settings, const std::string& programFolder);

// True when some row has exactly this text (case-sensitive).
bool IsInList(const std::vector<std::string>& rows, std::string_view text);

// The rows "Load Sample/Example Files" appends to a list holding `rows`: the recorded paths, in
// recorded order, that exist (PathExists) and do not stand in the list yet, each once. The
// setting is not changed.
std::vector<std::string> LoadSampleFiles(const KeyValueStore& settings,
                                         const std::vector<std::string>& rows);

}  // namespace kestrium::filelist
