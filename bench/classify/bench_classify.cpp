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
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "classify/bayes.h"
#include "classify/bayes_batch.h"
#include "side_by_side.h"
#include "reviews/html_text.h"
#include "platform/files.h"
#include "platform/folders.h"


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

// The corpus as one batch of pages in language mode 1, each with its review and
// category (the default category when classifying: 0).
std::vector<cv::BayesPage> BatchPages(bool classifying) {
  const auto& corpus = TheCorpus();
  std::vector<cv::BayesPage> pages;
  for (int d = 0; d < kDocuments; ++d)
    pages.push_back({1, corpus.pages[d], corpus.review[d], classifying ? 0 : corpus.category[d]});
  return pages;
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

// Learns the archive into a fresh classifier each round with `learn`.
template <typename Learn>
void LearnFromScratch(benchmark::State& state, Learn learn) {
  size_t docs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    cv::CBayesClassifier c;
    Prepare(c);
    state.ResumeTiming();
    learn(c);
    docs += kDocuments;
  }
  SetCounters(state, docs, docs / kDocuments * TheCorpus().bytes);
}

void BM_LearnWhole(benchmark::State& state) {
  const auto& corpus = TheCorpus();
  LearnFromScratch(state, [&](cv::CBayesClassifier& c) {
    for (int d = 0; d < kDocuments; ++d) c.Learn(1, corpus.pages[d], corpus.review[d], corpus.category[d]);
  });
}
BENCHMARK(BM_LearnWhole)->Unit(benchmark::kMillisecond);

// Learning as the list's command does it: the pages tokenised on the worker threads,
// taken in by the model in their order.
void BM_LearnBatch(benchmark::State& state) {
  const std::vector<cv::BayesPage> pages = BatchPages(false);
  LearnFromScratch(state, [&](cv::CBayesClassifier& c) {
    cv::CBayesBatch batch(c);
    benchmark::DoNotOptimize(batch.Learn(pages));
  });
}
BENCHMARK(BM_LearnBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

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

void BM_ClassifyBatch(benchmark::State& state) {
  const auto& corpus = TheCorpus();
  const std::vector<cv::BayesPage> pages = BatchPages(true);
  auto& c = Trained();
  size_t docs = 0, right = 0;
  for (auto _ : state) {
    cv::CBayesBatch batch(c);
    const std::vector<int32_t> categories = batch.Classify(pages, false);
    for (int d = 0; d < kDocuments; ++d) right += categories[d] == corpus.category[d];
    docs += kDocuments;
  }
  SetCounters(state, docs, docs / kDocuments * corpus.bytes);
  state.counters["agreement"] = static_cast<double>(right) / static_cast<double>(docs);
}
BENCHMARK(BM_ClassifyBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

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

// Runs bogofilter with `options` then "-B" and the files, its output into `output`;
// returns its exit status.
int RunBogofilter(const std::string& db, const std::vector<std::string>& options,
                  const std::vector<std::string>& files, const std::string& output = "/dev/null") {
  std::vector<std::string> args = {"bogofilter", "-d", db};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("-B");
  args.insert(args.end(), files.begin(), files.end());
  return cvbench::RunProgram(args, output);
}

void FreshDatabase(const std::string& db) {
  std::filesystem::remove_all(db);
  cv::MakeDirs(db);
}

std::string FileSize(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? std::string("missing") : std::to_string(size);
}

// Learning the archive from scratch, each side ending with its model on disk: ours
// learns the pages and saves "bayes.cfg" in its binary form; bogofilter registers the
// same pages as two classes and leaves its word list in its database.
cvbench::Comparison LearningComparison() {
  const auto& m = TheMailFiles();
  const std::string ours = m.folder + "ours/";
  const std::string db = m.folder + "db-learn";
  cvbench::Comparison c;
  c.title = "learning 2 000 pages, model saved";
  c.units = kDocuments;
  c.unit_name = "pages";
  c.sides.push_back({"clipvane",
                     [ours] { FreshDatabase(ours); },
                     [ours, pages = BatchPages(false)] {
                       // As the list's command learns the selected articles: one batch.
                       cv::CBayesClassifier classifier;
                       Prepare(classifier);
                       cv::CBayesBatch batch(classifier);
                       const std::vector<bool> done = batch.Learn(pages);
                       const int learned = static_cast<int>(std::count(done.begin(), done.end(), true));
                       classifier.SetPath(ours + "bayes.cfg");
                       const bool saved = classifier.Save();
                       return std::to_string(learned) + " learned, saved " + (saved ? "yes" : "no") + ", " +
                              FileSize(ours + "bayes.cfg") + " bytes";
                     }});
  c.sides.push_back({"bogofilter",
                     [db] { FreshDatabase(db); },
                     [db, &m] {
                       const int spam = RunBogofilter(db, {"-s"}, m.spam);
                       const int ham = RunBogofilter(db, {"-n"}, m.ham);
                       return "exit " + std::to_string(spam) + " " + std::to_string(ham) + ", word list " +
                              FileSize(db + "/wordlist.db") + " bytes";
                     }});
  c.check = [](const std::string& side, const std::string& result) -> std::string {
    if (side == "clipvane") {
      return result.rfind(std::to_string(kDocuments) + " learned, saved yes", 0) == 0 ? "" : "not every page learned";
    }
    return result.rfind("exit 0 0, word list ", 0) == 0 && result.find("missing") == std::string::npos
               ? ""
               : "bogofilter failed";
  };
  return c;
}

// Classifying the archive, each side starting from its saved model: ours loads
// "bayes.cfg" and decides each page's category; bogofilter reads its database and
// scores each page as spam or ham. The result counts the decisions that match the
// category the page was written for (for bogofilter: categories 1-3 spam).
cvbench::Comparison ClassifyingComparison() {
  const auto& m = TheMailFiles();
  const std::string ours = m.folder + "ours-model/";
  const std::string db = m.folder + "db-score";
  const std::string scores = m.folder + "scores.txt";
  FreshDatabase(ours);
  {
    cv::CBayesClassifier& trained = Trained();
    trained.SetPath(ours + "bayes.cfg");
    trained.Save();
  }
  FreshDatabase(db);
  RunBogofilter(db, {"-s"}, m.spam);
  RunBogofilter(db, {"-n"}, m.ham);
  cvbench::Comparison c;
  c.title = "classifying 2 000 pages from the saved model";
  c.units = kDocuments;
  c.unit_name = "pages";
  c.sides.push_back({"clipvane", nullptr, [ours, pages = BatchPages(true)] {
                       const auto& corpus = TheCorpus();
                       cv::CBayesClassifier classifier;
                       if (!classifier.Load(ours + "bayes.cfg")) return std::string("model not loaded");
                       classifier.SetEnabled(true);
                       classifier.SetLearning(false);
                       // As the list's command classifies the selected articles now:
                       // one batch, without learning.
                       cv::CBayesBatch batch(classifier);
                       const std::vector<int32_t> categories = batch.Classify(pages, false);
                       int right = 0;
                       for (int d = 0; d < kDocuments; ++d) right += categories[d] == corpus.category[d];
                       return std::to_string(right) + " of " + std::to_string(kDocuments) + " right";
                     }});
  c.sides.push_back({"bogofilter", nullptr, [db, scores, &m] {
                       const int status = RunBogofilter(db, {"-T"}, m.all, scores);
                       const std::string text = cv::ReadWholeFile(scores).value_or("");
                       // One line per file: "<path> S|H|U <score>", in the order given.
                       // Unsure ("U") counts as not right.
                       int right = 0, line = 0, unsure = 0;
                       size_t pos = 0;
                       while (pos < text.size() && line < kDocuments) {
                         size_t end = text.find('\n', pos);
                         if (end == std::string::npos) end = text.size();
                         const std::string row = text.substr(pos, end - pos);
                         const bool spam = row.find(" S ") != std::string::npos;
                         const bool ham = row.find(" H ") != std::string::npos;
                         unsure += !spam && !ham;
                         right += (spam || ham) && spam == (TheCorpus().category[line] <= 3);
                         ++line;
                         pos = end + 1;
                       }
                       return "exit " + std::to_string(status) + ", " + std::to_string(unsure) + " unsure, " +
                              std::to_string(right) + " of " + std::to_string(line) + " right";
                     }});
  c.check = [](const std::string& side, const std::string& result) -> std::string {
    // Both must decide every page, and mostly right: a side that skipped work fails.
    // bogofilter may leave a page unsure; its share right counts among the decided.
    if (result.find(" of " + std::to_string(kDocuments) + " right") == std::string::npos) return "pages missing";
    const size_t of = result.find(" of ");
    const int right = std::atoi(result.c_str() + result.rfind(' ', of - 1) + 1);
    int decided = kDocuments;
    if (side == "bogofilter") {
      // bogofilter's exit status is the last page's: 0 spam, 1 ham, 2 unsure, 3 error.
      if (result.rfind("exit 3", 0) == 0 || result.rfind("exit -", 0) == 0) return "bogofilter failed";
      decided -= std::atoi(result.c_str() + result.find(", ") + 2);
    }
    return right * 10 >= decided * 9 ? "" : "fewer than 90% of the decided pages right";
  };
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  const auto& corpus = TheCorpus();
  std::printf("corpus: %d pages, %.1f MB, %d reviews, %d categories\n", kDocuments,
              static_cast<double>(corpus.bytes) / 1e6, kReviews, kCategories);
  // "--compare" runs the side-by-side comparisons with bogofilter; otherwise the
  // benchmarks of the steps.
  bool compare = false;
  for (int i = 1; i < argc; ++i) compare = compare || std::string(argv[i]) == "--compare";
  if (compare) {
    if (!HaveBogofilter()) {
      std::printf("bogofilter not found: no comparison\n");
      return 1;
    }
    if (cvbench::Chosen(argc, argv, "learning")) cvbench::RunComparison(LearningComparison());
    if (cvbench::Chosen(argc, argv, "classifying")) cvbench::RunComparison(ClassifyingComparison());
  } else {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  // The mail files (the corpus again, about 55 MB) and the models go with the run.
  std::filesystem::remove_all(cv::PrivateTempFolder() + "bench-classify-mail/");
  return 0;
}
