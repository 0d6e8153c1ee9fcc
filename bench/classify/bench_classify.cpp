// Learning and classifying speed on a synthetic archive: 2 000 article pages of 5 to
// 50 KB (HTML with scripts, links and entities around Italian-looking text) across 20
// reviews and 6 categories, each category with words of its own. Each operation is
// measured whole (text in, category out) and split into tokenising (plain text,
// words, hashes) and the classifier's own work on the hashed document.
//
// Reference: when bogofilter (Debian's Bayesian mail filter) is on the PATH, it
// registers and scores the same texts in the same run, each page as a mail message,
// in bulk mode (one process for all 2 000 files). It decides between two classes
// (categories 1-3 registered as spam, 4-6 as ham) with its word list in a Berkeley
// DB on disk; our classifier decides among 6 categories per review in memory. Both
// take the page text in and give a decision out.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "classify/bayes.h"
#include "reviews/html_text.h"
#include "platform/files.h"
#include "platform/folders.h"

extern char** environ;

namespace {

constexpr int kDocuments = 2000;
constexpr int kReviews = 20;
constexpr int kCategories = 6;
constexpr int kVocabulary = 30000;
constexpr int kTopicWords = 400;

struct Corpus {
  std::vector<std::string> pages;
  std::vector<int> review;    // 1..20
  std::vector<int> category;  // 1..6
  size_t bytes = 0;
};

std::string MakeWord(std::mt19937& rng) {
  static const char* const kSyllables[] = {"ca", "re", "to", "ni", "la", "po", "mi", "se", "ter", "gio",
                                           "vo", "stra", "zio", "ne", "li", "ri", "co", "men", "pa", "di"};
  std::string w;
  const int n = 2 + static_cast<int>(rng() % 3);
  for (int i = 0; i < n; ++i) w += kSyllables[rng() % 20];
  return w;
}

const Corpus& TheCorpus() {
  static const Corpus corpus = [] {
    Corpus c;
    std::mt19937 rng(20261213);
    std::vector<std::string> vocab;
    for (int i = 0; i < kVocabulary; ++i) vocab.push_back(MakeWord(rng) + (i % 7 == 0 ? "\xE0" : ""));
    // Zipf-like choice of common words; each category draws a share from its own topic words.
    std::vector<double> weights;
    for (int i = 0; i < kVocabulary; ++i) weights.push_back(1.0 / (i + 10));
    std::discrete_distribution<int> common(weights.begin(), weights.end());
    for (int d = 0; d < kDocuments; ++d) {
      const int category = 1 + static_cast<int>(rng() % kCategories);
      const size_t target = 5000 + rng() % 45001;
      std::string page = "<html><head><title>Articolo</title><script>var x = \"<b>\";</script>"
                         "<style>p { color: red }</style></head><body><div class=\"art\">";
      int inParagraph = 0;
      while (page.size() < target) {
        if (inParagraph == 0) page += "<p>";
        const bool topical = rng() % 5 == 0;
        const int w = topical ? category * kTopicWords + static_cast<int>(rng() % kTopicWords) : common(rng);
        std::string word = vocab[static_cast<size_t>(w) % vocab.size()];
        if (rng() % 13 == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
        page += word;
        switch (rng() % 17) {
          case 0: page += ", "; break;
          case 1: page += ". "; break;
          case 2: page += " &egrave; "; break;
          case 3: page += " <a href=\"http://example.com/x\">link</a> "; break;
          default: page += ' ';
        }
        if (++inParagraph == 60) {
          page += "</p>\n";
          inParagraph = 0;
        }
      }
      page += "</div></body></html>";
      c.bytes += page.size();
      c.pages.push_back(std::move(page));
      c.review.push_back(1 + static_cast<int>(rng() % kReviews));
      c.category.push_back(category);
    }
    return c;
  }();
  return corpus;
}

const std::vector<cv::WordCountMap>& TheDocuments() {
  static const std::vector<cv::WordCountMap> docs = [] {
    cv::CBayesClassifier tokeniser;
    std::vector<cv::WordCountMap> out;
    for (const auto& p : TheCorpus().pages) out.push_back(tokeniser.Tokenize(1, p));
    return out;
  }();
  return docs;
}

// A classifier with every review's class and buckets 1..6, switched on, learning off.
void Prepare(cv::CBayesClassifier& c) {
  c.SetEnabled(true);
  c.SetLearning(false);
  for (int r = 1; r <= kReviews; ++r) {
    c.AddClass(r);
    c.EnableClass(r, true);
    for (int k = 1; k <= kCategories; ++k) c.AddBucket(r, k);
  }
}

// The archive learned once: the model that classification runs against.
cv::CBayesClassifier& Trained() {
  static cv::CBayesClassifier* trained = [] {
    auto* c = new cv::CBayesClassifier;
    Prepare(*c);
    const auto& docs = TheDocuments();
    for (int d = 0; d < kDocuments; ++d) c->LearnDocument(docs[d], TheCorpus().review[d], TheCorpus().category[d]);
    return c;
  }();
  return *trained;
}

void SetCounters(benchmark::State& state, size_t docs, size_t bytes) {
  state.SetItemsProcessed(static_cast<int64_t>(docs));
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_Tokenise(benchmark::State& state) {
  const auto& corpus = TheCorpus();
  cv::CBayesClassifier c;
  size_t docs = 0;
  for (auto _ : state) {
    for (const auto& p : corpus.pages) benchmark::DoNotOptimize(c.Tokenize(1, p));
    docs += corpus.pages.size();
  }
  SetCounters(state, docs, docs / corpus.pages.size() * corpus.bytes);
}
BENCHMARK(BM_Tokenise)->Unit(benchmark::kMillisecond);

// The first step of tokenising alone: the page to plain text.
void BM_TokenisePlainText(benchmark::State& state) {
  const auto& corpus = TheCorpus();
  size_t docs = 0;
  std::string text;
  for (auto _ : state) {
    for (const auto& p : corpus.pages) {
      text = p;
      cv::StripHtml(text);
      benchmark::DoNotOptimize(text.data());
    }
    docs += corpus.pages.size();
  }
  SetCounters(state, docs, docs / corpus.pages.size() * corpus.bytes);
}
BENCHMARK(BM_TokenisePlainText)->Unit(benchmark::kMillisecond);

void BM_LearnWhole(benchmark::State& state) {
  const auto& corpus = TheCorpus();
  size_t docs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    cv::CBayesClassifier c;
    Prepare(c);
    state.ResumeTiming();
    for (int d = 0; d < kDocuments; ++d) c.Learn(1, corpus.pages[d], corpus.review[d], corpus.category[d]);
    docs += kDocuments;
  }
  SetCounters(state, docs, docs / kDocuments * corpus.bytes);
}
BENCHMARK(BM_LearnWhole)->Unit(benchmark::kMillisecond);

void BM_LearnCounting(benchmark::State& state) {
  const auto& docs = TheDocuments();
  size_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    cv::CBayesClassifier c;
    Prepare(c);
    state.ResumeTiming();
    for (int d = 0; d < kDocuments; ++d) c.LearnDocument(docs[d], TheCorpus().review[d], TheCorpus().category[d]);
    n += kDocuments;
  }
  state.SetItemsProcessed(static_cast<int64_t>(n));
}
BENCHMARK(BM_LearnCounting)->Unit(benchmark::kMillisecond);

void BM_ClassifyWhole(benchmark::State& state) {
  const auto& corpus = TheCorpus();
  auto& c = Trained();
  size_t docs = 0, right = 0;
  for (auto _ : state) {
    for (int d = 0; d < kDocuments; ++d) {
      right += c.Classify(1, corpus.pages[d], corpus.review[d], 0, false) == corpus.category[d];
    }
    docs += kDocuments;
  }
  SetCounters(state, docs, docs / kDocuments * corpus.bytes);
  state.counters["agreement"] = static_cast<double>(right) / static_cast<double>(docs);
}
BENCHMARK(BM_ClassifyWhole)->Unit(benchmark::kMillisecond);

void BM_ClassifyScoring(benchmark::State& state) {
  const auto& docs = TheDocuments();
  auto& c = Trained();
  size_t n = 0;
  for (auto _ : state) {
    for (int d = 0; d < kDocuments; ++d) {
      benchmark::DoNotOptimize(c.ClassifyDocument(docs[d], TheCorpus().review[d], 0, false));
    }
    n += kDocuments;
  }
  state.SetItemsProcessed(static_cast<int64_t>(n));
}
BENCHMARK(BM_ClassifyScoring)->Unit(benchmark::kMillisecond);

void BM_SaveLoadBinary(benchmark::State& state) {
  auto& c = Trained();
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string saved = c.SaveBinary();
    cv::CBayesClassifier again;
    benchmark::DoNotOptimize(again.LoadBinary(saved));
    bytes += saved.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_SaveLoadBinary)->Unit(benchmark::kMillisecond);

// ---- bogofilter on the same texts ------------------------------------------------

bool HaveBogofilter() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t pos = 0;
  while (pos <= dirs.size()) {
    size_t end = dirs.find(':', pos);
    if (end == std::string::npos) end = dirs.size();
    if (::access((dirs.substr(pos, end - pos) + "/bogofilter").c_str(), X_OK) == 0) return true;
    pos = end + 1;
  }
  return false;
}

struct MailFiles {
  std::string folder;
  std::vector<std::string> spam, ham, all;  // by category 1-3, 4-6, every page
};

const MailFiles& TheMailFiles() {
  static const MailFiles files = [] {
    MailFiles m;
    m.folder = cv::PrivateTempFolder() + "bench-classify-mail/";
    cv::MakeDirs(m.folder);
    const auto& corpus = TheCorpus();
    for (int d = 0; d < kDocuments; ++d) {
      const std::string path = m.folder + std::to_string(d) + ".eml";
      cv::WriteFileAtomic(path,
                          "From: redazione@example.com\nSubject: Articolo " + std::to_string(d) +
                              "\nContent-Type: text/html; charset=windows-1252\n\n" + corpus.pages[d]);
      (corpus.category[d] <= 3 ? m.spam : m.ham).push_back(path);
      m.all.push_back(path);
    }
    return m;
  }();
  return files;
}

// Runs bogofilter with `options` then "-B" and the files, output discarded.
void RunBogofilter(const std::string& db, const std::vector<std::string>& options,
                   const std::vector<std::string>& files) {
  std::vector<std::string> args = {"bogofilter", "-d", db};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("-B");
  args.insert(args.end(), files.begin(), files.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "bogofilter", &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
}

void FreshDatabase(const std::string& db) {
  std::system(("rm -rf '" + db + "'").c_str());
  cv::MakeDirs(db);
}

void BM_BogofilterRegister(benchmark::State& state) {
  const auto& m = TheMailFiles();
  const std::string db = m.folder + "db-register";
  size_t docs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FreshDatabase(db);
    state.ResumeTiming();
    RunBogofilter(db, {"-s"}, m.spam);
    RunBogofilter(db, {"-n"}, m.ham);
    docs += kDocuments;
  }
  SetCounters(state, docs, docs / kDocuments * TheCorpus().bytes);
}

void BM_BogofilterScore(benchmark::State& state) {
  const auto& m = TheMailFiles();
  const std::string db = m.folder + "db-score";
  FreshDatabase(db);
  RunBogofilter(db, {"-s"}, m.spam);
  RunBogofilter(db, {"-n"}, m.ham);
  size_t docs = 0;
  for (auto _ : state) {
    RunBogofilter(db, {"-T"}, m.all);
    docs += kDocuments;
  }
  SetCounters(state, docs, docs / kDocuments * TheCorpus().bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (HaveBogofilter()) {
    benchmark::RegisterBenchmark("BM_BogofilterRegister", BM_BogofilterRegister)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_BogofilterScore", BM_BogofilterScore)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  } else {
    std::printf("bogofilter not found: no reference figures\n");
  }
  benchmark::Initialize(&argc, argv);
  const auto& corpus = TheCorpus();
  std::printf("corpus: %d pages, %.1f MB, %d reviews, %d categories\n", kDocuments,
              static_cast<double>(corpus.bytes) / 1e6, kReviews, kCategories);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The mail files (the corpus again, about 55 MB) go with the run.
  std::filesystem::remove_all(cv::PrivateTempFolder() + "bench-classify-mail/");
  return 0;
}
