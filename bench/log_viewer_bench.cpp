// Opening the log viewer on a large log: the dialog built, its form rendered
// and bound, and the whole log set into the read-only view, at 1 and 8 MiB;
// beside it, for comparison, the same log in a label sized to its text (how
// a form shows an ordinary label), at 1 MiB.
#include <QApplication>
#include <QPlainTextEdit>

#include <benchmark/benchmark.h>

#include <string>

#include "platform/qt/forms/dialog.h"
#include "ui/form_element.h"

namespace {

using namespace qv;

// The log viewer's two fields, with the log set once the form is bound.
class log_form : public FormViewmodel {
public:
    log_form(const std::string* log, FieldSubtype shown_as) : log_(log), shown_as_(shown_as) {}
    void action(int) override {}
    std::vector<Field> fields() override {
        std::vector<Field> fields{form_element(0, 1, FieldKind::button, "Copy to Clipboard"),
                                  form_element(1, 2, FieldKind::label, "")};
        fields[1].subtype = shown_as_;
        resolve_form_defaults(fields, field_size::small, field_align::left);
        return fields;
    }
    void on_load(const std::shared_ptr<FormView>&, const std::shared_ptr<GenericForm>& form) override {
        if (!form) return;
        form->set_value(2, *log_);
        loaded = true;
    }
    bool loaded = false;

private:
    const std::string* log_;
    FieldSubtype shown_as_;
};

std::string make_log(size_t bytes) {
    std::string log;
    for (int line = 0; log.size() < bytes; ++line)
        log += "2026-12-16 21:40:13 info request " + std::to_string(line) + " answered 200 in 35 ms\n";
    return log;
}

void open_log(benchmark::State& state, FieldSubtype shown_as) {
    const std::string log = make_log(static_cast<size_t>(state.range(0)) << 20);
    for (auto _ : state) {
        auto vm = std::make_shared<log_form>(&log, shown_as);
        dialog* shown = open_dialog(vm, nullptr);
        while (!vm->loaded) QCoreApplication::processEvents();
        QCoreApplication::processEvents();  // laid out and painted once
        state.PauseTiming();
        delete shown;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["MiB"] = static_cast<double>(state.range(0));
}

void log_viewer_open(benchmark::State& state) { open_log(state, FieldSubtype::multiline); }
void log_in_a_label_open(benchmark::State& state) { open_log(state, FieldSubtype::line); }

BENCHMARK(log_viewer_open)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(log_in_a_label_open)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
