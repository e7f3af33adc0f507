// The Python module "kesmor": the run's inputs as arguments, its results as arrays. The work is
// the program's own (integrateRun, searchOrbit); this file only converts, checks the arguments
// and releases the interpreter while a run or a search works.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <pybind11/complex.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <time.h>

#include "app/branch.hpp"
#include "core/errors.hpp"
#include "core/number_text.hpp"
#include "core/run_context.hpp"
#include "core/table.hpp"
#include "integration/limit_cycle.hpp"
#include "integration/options.hpp"
#include "integration/orbit_response.hpp"
#include "model/equations.hpp"
#include "run/branch_run.hpp"
#include "run/input_files.hpp"
#include "run/result_files.hpp"
#include "run/run.hpp"
#include "run/stats_file.hpp"
#include "solvers/ode.hpp"
#include "study_analysis.hpp"

namespace py = pybind11;

namespace kesmor {
namespace {

using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Ends a check with Python's ValueError, worded as the argument, a colon and the reason. Since it
// is marked noreturn, a function such as kindOf may end in a call of it without returning a value.
[[noreturn]] void refuse(const std::string& argument, const std::string& why) {
    throw py::value_error(argument + ": " + why);
}

/// The numbers of an array argument, row-major, and its shape: NumPy's buffer shared, or those
/// of a plain list.
struct Numbers {
    // Holds a reference to the NumPy array, so data() stays valid as long as this object or a copy
    // of it lives. When it is empty the numbers are in `plain`; data() and size() choose between
    // the two by the same test.
    std::optional<Doubles> array;
    std::vector<double> plain;
    std::vector<py::ssize_t> shape;

    const double* data() const { return array ? array->data() : plain.data(); }
    std::size_t size() const {
        return array ? static_cast<std::size_t>(array->size()) : plain.size();
    }
};

/// A Python float or int (not a bool) as a double.
std::optional<double> plainNumber(PyObject* item) {
    // Only the exact types pass. A subclass, such as NumPy's float64 scalar or a bool (a subclass
    // of int), gives none, and that sends the whole argument down the NumPy path of finiteArray.
    if (PyFloat_CheckExact(item)) return PyFloat_AS_DOUBLE(item);
    if (PyLong_CheckExact(item)) {
        const double value = PyLong_AsDouble(item);
        // -1.0 is both a legal value and the API's sign of failure, so only a pending exception
        // tells the two apart. An int too large for a double raises OverflowError; it is cleared
        // here, because a Python error left set would surface in some later call.
        if (value == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            return std::nullopt;
        }
        return value;
    }
    return std::nullopt;
}

/// A list (or tuple) of plain numbers, or, for `ndim` 2, of equally long lists of them, read
/// without NumPy (which a study's runs would otherwise import only for their arguments); none
/// where `value` is anything else.
std::optional<Numbers> plainNumbers(py::handle value, py::ssize_t ndim) {
    // The pointers are borrowed: the list or tuple owns its entries, so they are good only while
    // it exists unchanged. They are not kept beyond plainNumbers, which copies the values out.
    const auto items = [](py::handle list) -> std::optional<std::vector<PyObject*>> {
        if (!PyList_CheckExact(list.ptr()) && !PyTuple_CheckExact(list.ptr())) return std::nullopt;
        const py::sequence seq = py::reinterpret_borrow<py::sequence>(list);
        std::vector<PyObject*> out;
        for (std::size_t k = 0; k < seq.size(); ++k) out.push_back(seq[k].ptr());
        return out;
    };
    const auto outer = items(value);
    // With `ndim` 2 an empty list has no row to take a column count from, so it is left to NumPy,
    // which sees one dimension, and finiteArray refuses it for that. With `ndim` 1 an empty list
    // passes, with shape {0}.
    if (!outer || (ndim != 1 && ndim != 2) || (ndim == 2 && outer->empty())) return std::nullopt;
    Numbers n;
    n.shape = {static_cast<py::ssize_t>(outer->size())};
    for (PyObject* item : *outer) {
        std::optional<std::vector<PyObject*>> row;
        if (ndim == 2 && !(row = items(item))) return std::nullopt;
        // The first row sets the column count and the later ones must match it: [[1, 2], [3, 4]]
        // gives the shape {2, 2} and the numbers 1, 2, 3, 4, while [[1, 2], [3]] gives none.
        if (ndim == 2 && n.shape.size() == 1)
            n.shape.push_back(static_cast<py::ssize_t>(row->size()));
        if (ndim == 2 && static_cast<py::ssize_t>(row->size()) != n.shape[1]) return std::nullopt;
        // With `ndim` 1 `row` stays empty and the item itself stands as a row of one number, so
        // both depths share this loop.
        for (PyObject* x : row ? *row : std::vector<PyObject*>{item}) {
            const std::optional<double> number = plainNumber(x);
            if (!number) return std::nullopt;
            n.plain.push_back(*number);
        }
    }
    return n;
}

/// `value` as the numbers of an array with `ndim` dimensions, every entry finite: real numbers
/// only (no text, objects or complex values).
Numbers finiteArray(py::handle value, const std::string& argument, py::ssize_t ndim) {
    // No numbers here is not yet an error: a NumPy array, a range or a list holding NumPy scalars
    // gets its second chance below, where the refusals are worded.
    std::optional<Numbers> numbers = plainNumbers(value, ndim);
    if (!numbers) {
        py::array array;
        try {
            array = py::module_::import("numpy").attr("asarray")(value);
        } catch (const py::error_already_set& e) {
            refuse(argument, std::string("not an array of numbers (") + e.what() + ").");
        }
        // The kind has to be tested before the conversion to doubles, because forcecast permits
        // lossy casts, for instance one that drops imaginary parts. Floats and signed or unsigned
        // integers pass; an array of bools has the kind b and is refused.
        const char kind = array.dtype().kind();
        if (kind != 'f' && kind != 'i' && kind != 'u')
            refuse(argument, "holds " + py::str(array.dtype()).cast<std::string>() +
                                 " values; it takes real numbers.");
        if (array.ndim() != ndim)
            refuse(argument, "has " + std::to_string(array.ndim()) + " dimensions; it takes " +
                                 std::to_string(ndim) + ".");
        // An array that already holds contiguous row-major doubles is shared, anything else is
        // converted into a new one, so data() can be walked row by row in either case.
        Doubles doubles = Doubles::ensure(array);
        if (!doubles) throw py::error_already_set();
        numbers = Numbers{{}, {}, {doubles.shape(), doubles.shape() + doubles.ndim()}};
        numbers->array = std::move(doubles);
    }
    const double* data = numbers->data();
    // Both origins pass through this loop, so callers need not test for NaN or infinity again. For
    // two dimensions, entry k is row k / cols and column k % cols, counted from 0: with 3 columns
    // entry 7 is row 2, column 1.
    for (std::size_t k = 0; k < numbers->size(); ++k)
        if (!std::isfinite(data[k]))
            refuse(argument, "entry " + std::to_string(k) + " (in row-major order) is " +
                                 std::to_string(data[k]) +
                                 "; the input files of a run hold finite numbers only.");
    return *numbers;
}

// Copies the numbers out, so the result no longer depends on the caller's array. A length other
// than `count` is refused, neither padded nor cut.
std::vector<double> vectorOf(py::handle value, const std::string& argument, std::size_t count) {
    const Numbers a = finiteArray(value, argument, 1);
    if (a.size() != count)
        refuse(argument, "holds " + std::to_string(a.size()) + " numbers; the model takes " +
                             std::to_string(count) + ".");
    return {a.data(), a.data() + a.size()};
}

/// A table of rows like the lines of a schedule file: at least one row of `minCols` or more.
Table tableOf(py::handle value, const std::string& argument, std::size_t minCols,
              const char* rowText) {
    const Numbers a = finiteArray(value, argument, 2);
    const auto rows = static_cast<std::size_t>(a.shape[0]),
               cols = static_cast<std::size_t>(a.shape[1]);
    if (rows == 0 || cols < minCols)
        refuse(argument, "is " + std::to_string(rows) + " x " + std::to_string(cols) +
                             "; it takes rows of " + rowText + ".");
    Table table(rows, cols);
    // Table counts its rows from 1 and the array from 0: with 3 columns, r = 2 takes the numbers 6
    // to 8 for row 3.
    for (std::size_t r = 0; r < rows; ++r) table.setRow(r + 1, a.data() + r * cols);
    return table;
}

/// One row of a perturbation list: `fields` entries, numbers then a one-character type.
std::vector<py::object> recordOf(py::handle row, const std::string& where, std::size_t fields) {
    // A str is a sequence too, and "1234a" would pass as five entries, so text is excluded by
    // type. The length must match exactly; extra entries are refused like missing ones.
    if (!py::isinstance<py::sequence>(row) || py::isinstance<py::str>(row) ||
        py::len(row) != fields)
        refuse(where, "is not a row of " + std::to_string(fields) + " entries.");
    std::vector<py::object> items;
    for (std::size_t k = 0; k < fields; ++k) items.push_back(row[py::int_(k)]);
    return items;
}

// Reads a whole number from `lo` to `hi`, both included: a float without a fraction (3.0 is 3), or
// whatever offers __index__, which covers Python's ints and NumPy's integers. `where` and `what`
// only word the refusal.
int wholeNumber(py::handle item, const std::string& where, int lo, int hi, const char* what) {
    long value = 0;
    if (PyFloat_Check(item.ptr())) {
        const double number = PyFloat_AsDouble(item.ptr());
        // Written as a negated equality so that NaN, which equals nothing, is refused as well.
        // Infinity equals its own floor and is caught by the size test, which also keeps the value
        // within a 64-bit long for the cast below.
        if (!(number == std::floor(number)) || std::abs(number) > 1e18)
            refuse(where, std::string(what) + " is not a whole number.");
        value = static_cast<long>(number);
    } else {
        // PyNumber_Index would take True as 1, so a bool is turned away before the call. Where the
        // call fails it leaves a Python error set, which is cleared before the ValueError is
        // thrown in its place.
        PyObject* index = py::isinstance<py::bool_>(item) ? nullptr : PyNumber_Index(item.ptr());
        if (!index) {
            PyErr_Clear();
            refuse(where, std::string(what) + " is not a whole number.");
        }
        // An int outside the range of long sets `overflow` instead of raising, and the value
        // returned is then -1. The flag is therefore tested before the range check, which would
        // otherwise report -1. `index` is a new reference and is given back before anything can
        // throw.
        int overflow = 0;
        value = PyLong_AsLongAndOverflow(index, &overflow);
        Py_DECREF(index);
        if (overflow != 0) refuse(where, std::string(what) + " is too large.");
    }
    // Both limits are ints, so a value that passes this test fits the cast to int.
    if (value < lo || value > hi)
        refuse(where, std::string(what) + " " + std::to_string(value) + " is not one of " +
                          std::to_string(lo) + " to " + std::to_string(hi) + ".");
    return static_cast<int>(value);
}

double finiteNumber(py::handle item, const std::string& where, const char* what) {
    double value = 0;
    try {
        // float() would parse the text "1.5" and turn True into 1.0, so both are thrown into the
        // same catch that handles a failed conversion. That catch replaces Python's own message
        // with one that names the argument.
        if (py::isinstance<py::str>(item) || py::isinstance<py::bool_>(item))
            throw py::cast_error();
        value = py::float_(py::reinterpret_borrow<py::object>(item));
    } catch (const std::exception&) {
        refuse(where, std::string(what) + " is not a number.");
    }
    if (!std::isfinite(value)) refuse(where, std::string(what) + " is not finite.");
    return value;
}

char typeOf(py::handle item, const std::string& where) {
    if (!py::isinstance<py::str>(item))
        refuse(where, "the type is not a text (\"a\", \"f\", ...).");
    // The text arrives as UTF-8 and its size counts bytes, so a single character outside ASCII has
    // two bytes or more and is refused.
    const std::string text = item.cast<std::string>();
    if (text.size() != 1)
        refuse(where, "the type \"" + text +
                          "\" is not one character (\"a\" set, \"f\" multiply, "
                          "any other add).");
    return text[0];
}

/// The rows of a perturbation list (None: no list).
template <class F>
void forEachRow(py::handle rows, const char* argument, F&& onRow) {
    // None makes no calls at all, so the list it would have filled stays empty. Otherwise the rows
    // go to `onRow` in order, each with a name for messages counted from 0: the third window is
    // "param_windows row 2".
    if (rows.is_none()) return;
    if (!py::isinstance<py::sequence>(rows) || py::isinstance<py::str>(rows))
        refuse(argument, "is not a list of rows.");
    const auto count = py::len(rows);
    for (std::size_t k = 0; k < count; ++k)
        onRow(rows[py::int_(k)], std::string(argument) + " row " + std::to_string(k));
}

/// What a run reads from its input files, checked once; every simulate and search copies it
/// into a run context of its own, so threads share nothing mutable.
struct Model {
    // Filled by the constructor and only read after it: context() is const, and the callers take
    // the model as const. An empty `light` or `temperature` means that context() sets no schedule
    // of that sort.
    std::vector<double> params, states;
    std::optional<Table> light, temperature;
    std::vector<ParamPerturbation> windows;
    std::vector<StatePerturbation> jumps;

    Model(py::handle params_, py::handle states_, py::handle light_, py::handle temperature_,
          py::handle windows_, py::handle jumps_)
        : params(vectorOf(params_, "params", kParamCount)),
          states(vectorOf(states_, "states", kStateCount)) {
        if (!light_.is_none())
            light = tableOf(light_, "light", 1, "a time and the light values (LD.txt)");
        if (!temperature_.is_none()) {
            temperature = tableOf(temperature_, "temperature", 2, "a time and a temperature");
            // tableOf sets only a lower limit on the columns, so a third column has to be refused
            // separately.
            if (temperature->cols() != 2)
                refuse("temperature", "has " + std::to_string(temperature->cols()) +
                                          " columns; it takes pairs, a time and a temperature.");
        }
        // A row reads (parameter, on, off, size, type), and the parameter keeps its number counted
        // from 1. A faulty field throws out of the constructor, so a Model with half of its lists
        // does not come into being.
        forEachRow(windows_, "param_windows", [&](py::handle row, const std::string& where) {
            const auto f = recordOf(row, where, 5);
            ParamPerturbation p;
            p.param = wholeNumber(f[0], where, 1, static_cast<int>(kParamCount), "parameter");
            p.on = finiteNumber(f[1], where, "on");
            p.off = finiteNumber(f[2], where, "off");
            p.size = finiteNumber(f[3], where, "size");
            p.type = typeOf(f[4], where);
            windows.push_back(p);
        });
        // The same scheme with four entries, (state, time, size, type); the state too keeps its
        // number counted from 1.
        forEachRow(jumps_, "state_jumps", [&](py::handle row, const std::string& where) {
            const auto f = recordOf(row, where, 4);
            StatePerturbation s;
            s.state = wholeNumber(f[0], where, 1, static_cast<int>(kStateCount), "state");
            s.time = finiteNumber(f[1], where, "time");
            s.size = finiteNumber(f[2], where, "size");
            s.type = typeOf(f[3], where);
            jumps.push_back(s);
        });
    }

    /// A run context as the readers would have left it, recording `outputs`.
    RunContext context(std::vector<int> outputs) const {
        // Starts from a fresh context on each call, so nothing one run leaves behind reaches the
        // next. The initial states are not put in here: integrateRun and followBranch get them as
        // an argument of their own.
        RunContext ctx;
        ctx.PARAM_VALS = params;
        if (light) setLightSchedule(ctx, *light);
        if (temperature) setTemperatureSchedule(ctx, *temperature);
        setParamPerturbations(ctx, windows);
        ctx.STATE_PET = jumps;
        ctx.OPREQUIRED = std::move(outputs);
        return ctx;
    }
};

// Copies the table into a new array, row r of the table (counted from 1) going to offset (r - 1) *
// cols. It creates a Python object, so the interpreter lock must be held, as it must for the other
// functions here that return arrays.
py::array_t<double> columnsOf(const Table& table) {
    py::array_t<double> a(
        {static_cast<py::ssize_t>(table.rows()), static_cast<py::ssize_t>(table.cols())});
    double* out = a.mutable_data();
    for (std::size_t r = 1; r <= table.rows(); ++r)
        std::copy_n(table.row(r), table.cols(), out + (r - 1) * table.cols());
    return a;
}

// Gives an array of one dimension, where columnsOf would give n x 1.
py::array_t<double> firstColumnOf(const Table& table) {
    py::array_t<double> a(static_cast<py::ssize_t>(table.rows()));
    for (std::size_t r = 1; r <= table.rows(); ++r) a.mutable_data()[r - 1] = table.at(r, 1);
    return a;
}

/// A field of Stats.txt as Python sees it: a count, a number (times and the residual), or the
/// text.
py::object statsValue(const std::string& column, const std::string& field) {
    long long whole = 0;
    const char* end = field.data() + field.size();
    // Times and the residual stay floats even when they are written without a fraction: "24" under
    // `end` becomes 24.0, while under a column of counts it becomes the int 24.
    const bool count = column != "start" && column != "end" && column != "maxResidual";
    // Requiring p == end means that the whole field was read. "12" is a count; "12abc" is read
    // only up to the letters, fails here and again as a float, and is handed on as text. An empty
    // field also ends as text, since from_chars reports an error for it.
    if (auto [p, ec] = std::from_chars(field.data(), end, whole);
        count && ec == std::errc() && p == end)
        return py::int_(whole);
    double number = 0;
    if (auto [p, ec] = std::from_chars(field.data(), end, number); ec == std::errc() && p == end)
        return py::float_(number);
    return py::str(field);
}

/// The lines of Stats.txt as dictionaries keyed by its header.
py::list statsRecords(const std::string& method, const std::vector<SpanWork>& work) {
    // Reads back the text that statsText writes instead of the SpanWork fields, so the names and
    // the rounding agree with the file. The loop counts on every line, the last one included,
    // ending in a newline, because `begin` moves on to end + 1.
    const std::string text = statsText(method, work);
    std::vector<std::vector<std::string>> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = text.find('\n', begin);
        std::vector<std::string> fields;
        for (std::size_t b = begin;;) {
            const std::size_t tab = text.find('\t', b);
            // The next tab may belong to a later line; then, as when there is none, the field runs
            // up to the newline. With the lines "a, tab, b" and "c, tab, d", the second search
            // finds the tab after c, which lies beyond the first newline, so b closes its line.
            if (tab == std::string::npos || tab > end) {
                fields.push_back(text.substr(b, end - b));
                break;
            }
            fields.push_back(text.substr(b, tab - b));
            b = tab + 1;
        }
        lines.push_back(std::move(fields));
        begin = end + 1;
    }
    py::list records;
    for (std::size_t k = 1; k < lines.size(); ++k) {
        py::dict record;
        for (std::size_t c = 0; c < lines[0].size() && c < lines[k].size(); ++c)
            record[py::str(lines[0][c])] = statsValue(lines[0][c], lines[k][c]);
        records.append(record);
    }
    return records;
}

// These are Python objects, made once the run is over and the interpreter lock is held again.
// Without a schedule `light` or `temperature` is None, and `message` is empty unless the run
// stopped early.
struct Simulation {
    py::object time, outputs, light, temperature, stats, message, output_numbers;
};

// odeOptions compares a method with these names exactly, upper and lower case included. Its
// message spells the list out again, so the two have to change together.
constexpr const char* kOdeMethods[] = {"ode45",  "ode23",   "ode113", "ode23s",
                                       "ode23t", "ode23tb", "ode15s"};

// Refuses zero and negative values; NaN and infinity have been refused by finiteNumber before the
// comparison.
double positive(py::handle value, const char* argument) {
    const double number = finiteNumber(value, argument, "the value");
    if (!(number > 0)) refuse(argument, "the value " + exactNumber(number) + " is not positive.");
    return number;
}

// None stands for the state outputs in the order of kStateOutputNumbers, the one order seedOf
// accepts from a simulation. A list is kept as given, repeats included, because the position of a
// number decides its column in the results.
std::vector<int> outputNumbers(py::handle outputs) {
    if (outputs.is_none()) return {kStateOutputNumbers.begin(), kStateOutputNumbers.end()};
    std::vector<int> numbers;
    if (!py::isinstance<py::sequence>(outputs) || py::isinstance<py::str>(outputs))
        refuse("outputs", "is not a list of output numbers.");
    const auto count = py::len(outputs);
    for (std::size_t k = 0; k < count; ++k)
        numbers.push_back(
            wholeNumber(outputs[py::int_(k)], "outputs", 1, kOutputCount, "the output number"));
    return numbers;
}

OdeRunOptions odeOptions(const std::string& method, py::handle rtol, py::handle atol,
                         py::handle max_step, py::handle refine) {
    if (std::none_of(std::begin(kOdeMethods), std::end(kOdeMethods),
                     [&](const char* name) { return method == name; }))
        refuse("method", "\"" + method +
                             "\" is not one of ode45, ode23, ode113, ode23s, ode23t, ode23tb, "
                             "ode15s (the periodic orbit: find_orbit).");
    // The values fill OdeRunOptions by position: refine, max_step, rtol, atol, which is not the
    // order of the parameters. Braces evaluate from left to right, so with several faulty values
    // the points per step are reported first.
    return {static_cast<double>(wholeNumber(refine, "refine", 1, 1000000, "the points per step")),
            positive(max_step, "max_step"), positive(rtol, "rtol"), positive(atol, "atol")};
}

/// The run of `model` to `tmax` by `method`, recording `numbers`, as the program makes it; throws
/// the program's RunError or SolverError where the inputs are faulty. Needs no interpreter.
RunOutcome runOf(RunContext& ctx, const Model& model, const std::string& method,
                 const OdeRunOptions& options, double tmax) {
    // The sample tables are made for tmax before the integration starts. Afterwards the caller
    // finds the samples in `ctx` (TIME_POINTS and RESULTS), while the returned outcome carries the
    // work done and the text of an early stop.
    allocateSampleTables(ctx, tmax);
    return integrateRun(ctx, method, options, model.states, tmax, true);
}

Simulation simulate(const Model& model, py::handle tmax_, const std::string& method,
                    py::handle rtol, py::handle atol, py::handle max_step, py::handle refine,
                    py::handle outputs) {
    // Every Python argument is turned into plain C++ data before the lock is given up, and the
    // arrays are made only after it is back. Between the two, nothing may touch a Python object.
    const double tmax = finiteNumber(tmax_, "tmax", "the duration in hours");
    const OdeRunOptions options = odeOptions(method, rtol, atol, max_step, refine);
    const std::vector<int> numbers = outputNumbers(outputs);
    RunContext ctx = model.context(numbers);
    RunOutcome outcome;
    {
        // The lock comes back when this object goes out of scope, also while an exception passes
        // through. The value_error thrown beneath it is an ordinary C++ object, and pybind11
        // raises the Python ValueError from it only later, with the lock held.
        const py::gil_scoped_release unlocked;
        try {
            outcome = runOf(ctx, model, method, options, tmax);
        } catch (const RunError& e) {
            // The inputs' faults, as the run would leave them in ReturnMsg.txt.
            throw py::value_error(e.what());
        } catch (const solvers::SolverError& e) {
            throw py::value_error(e.what());
        }
    }
    Simulation s;
    s.time = firstColumnOf(ctx.TIME_POINTS);
    s.outputs = columnsOf(ctx.RESULTS);
    s.light = ctx.HAS_LD > 0 ? py::object(columnsOf(ctx.LD_CYCLE)) : py::none();
    s.temperature = ctx.HAS_TEMP > 0 ? py::object(firstColumnOf(ctx.TEMP_CYCLE)) : py::none();
    s.stats = statsRecords(method, outcome.work);
    // An early stop is not an error: the samples are returned all the same, and the message tells
    // the caller why the run ended.
    s.message = py::str(outcome.earlyStop.value_or(""));
    s.output_numbers = py::cast(numbers);
    return s;
}

// The result is filled in whether or not an orbit was found, so a caller has to look at `found` or
// `outcome` first. `phase_response` and `sensitivities` are None where the search made no such
// table.
struct Orbit {
    py::object time, states, period, outcome, found, floquet, phase_response, sensitivities, stats;
};

/// The mesh values of a seed: `count` times and, row-major, one row of the 19 states per time.
MeshValues meshOf(const double* times, std::size_t count, const double* rows) {
    // Copies both inputs, so the caller's buffers may go once this returns. `rows` must hold count
    // * 19 numbers; rows[19], the first state at the second time, lands in y(0, 1).
    MeshValues mesh;
    mesh.x.assign(times, times + count);
    // Row-major rows of 19 are the columns of the 19 x N mesh values.
    mesh.y = Eigen::Map<const solvers::Matrix>(rows, static_cast<Eigen::Index>(kStateCount),
                                               static_cast<Eigen::Index>(count));
    return mesh;
}

/// The seed as the search takes it: a simulation that recorded the 19 states, or (times, states).
MeshValues seedOf(py::handle seed) {
    py::object times, states;
    if (py::isinstance<Simulation>(seed)) {
        const auto& s = seed.cast<const Simulation&>();
        // The order of the outputs has to agree as well as the set, because the search takes each
        // column for a state by its position alone.
        if (s.output_numbers.cast<std::vector<int>>() !=
            std::vector<int>(kStateOutputNumbers.begin(), kStateOutputNumbers.end()))
            refuse("seed",
                   "the simulation recorded other outputs than the 19 state variables "
                   "(outputs 1 to 16, 43, 47, 51), which the search needs.");
        times = s.time;
        states = s.outputs;
    } else {
        if (!py::isinstance<py::sequence>(seed) || py::len(seed) != 2)
            refuse("seed", "is neither a simulation nor a pair (times, states).");
        times = seed[py::int_(0)];
        states = seed[py::int_(1)];
    }
    // `x` and `y` keep the arrays alive until meshOf has copied them. A simulation's own arrays
    // pass through the same checks as a pair given by hand.
    const Numbers x = finiteArray(times, "seed times", 1);
    const Numbers y = finiteArray(states, "seed states", 2);
    const auto count = static_cast<py::ssize_t>(x.size());
    // For 200 times the states must be 200 x 19; the transposed 19 x 200 is refused, not turned
    // round.
    if (y.shape[0] != count || y.shape[1] != static_cast<py::ssize_t>(kStateCount))
        refuse("seed", "the states are " + std::to_string(y.shape[0]) + " x " +
                           std::to_string(y.shape[1]) + " for " + std::to_string(count) +
                           " times; the search takes one row of the 19 states per time.");
    return meshOf(x.data(), x.size(), y.data());
}

/// A table of PRC.txt or Sensitivity.txt as (column names, rows x columns); None without one.
py::object numberTable(const std::optional<NumberTable>& table) {
    if (!table) return py::none();
    // The first row's width is taken for all rows. A table without rows gives a 0 x 0 array, while
    // its column names are still returned.
    const std::size_t cols = table->rows.empty() ? 0 : table->rows.front().size();
    py::array_t<double> values(
        {static_cast<py::ssize_t>(table->rows.size()), static_cast<py::ssize_t>(cols)});
    for (std::size_t r = 0; r < table->rows.size(); ++r)
        std::copy_n(table->rows[r].data(), cols, values.mutable_data() + r * cols);
    py::list names;
    for (std::size_t b = 0; !table->header.empty();) {
        // After the last tab find gives npos, and substr shortens the resulting huge count to what
        // is left of the header, so the last name needs no case of its own.
        const std::size_t tab = table->header.find('\t', b);
        names.append(py::str(table->header.substr(b, tab - b)));
        if (tab == std::string::npos) break;
        b = tab + 1;
    }
    return py::make_tuple(names, values);
}

// Shared by findOrbit and ModuleRuns::search, so that a study's searches are set up as
// find_orbit's are. Asking for the phase response of a forced orbit is dropped without an error,
// which is what lets find_orbit leave `prc` true by default.
BvpRunOptions searchOptions(int meshLimit, bool freePeriod, bool prc, bool sensitivity) {
    BvpRunOptions options;
    options.NMax = std::to_string(meshLimit);
    options.freePeriod = freePeriod;
    options.floquet = true;
    options.prc = prc && freePeriod;  // the phase response is that of a free orbit
    options.sensitivity = sensitivity;
    return options;
}

Orbit findOrbit(const Model& model, py::handle seed, const std::string& period, py::handle nmax,
                bool prc, bool sensitivity) {
    if (period != "forced" && period != "free")
        refuse("period", "\"" + period + "\" is neither \"forced\" nor \"free\".");
    const int meshLimit = wholeNumber(nmax, "nmax", 0, 1 << 30, "the mesh-point limit");
    // The seed is read and checked while the lock is held and becomes C++ data, so that
    // searchOrbit can work without the interpreter. A search that ends without an orbit raises
    // nothing here; its result has `found` False and the reason in `outcome`.
    const MeshValues mesh = seedOf(seed);
    const BvpRunOptions options = searchOptions(meshLimit, period == "free", prc, sensitivity);
    RunContext ctx = model.context({kStateOutputNumbers.begin(), kStateOutputNumbers.end()});
    try {
        // Called before the lock is given up, so that a seed unfit for the search can be refused
        // as a fault of the argument `seed`.
        checkFreePeriodSeed(ctx, options, mesh.x);
    } catch (const RunError& e) {
        refuse("seed", e.what());
    }
    SearchResult result;
    {
        const py::gil_scoped_release unlocked;
        result = searchOrbit(ctx, options, mesh);
    }
    const MeshValues& lc = result.orbit;
    Orbit o;
    py::array_t<double> time(static_cast<py::ssize_t>(lc.x.size()));
    std::copy(lc.x.begin(), lc.x.end(), time.mutable_data());
    py::array_t<double> states(
        {static_cast<py::ssize_t>(lc.y.cols()), static_cast<py::ssize_t>(lc.y.rows())});
    // The 19 x N matrix is stored column by column, which in memory is the same sequence as the N
    // x 19 row-major array Python gets. One plain copy therefore does the transposing.
    std::copy_n(lc.y.data(), lc.y.size(), states.mutable_data());
    o.time = time;
    o.states = states;
    // The length of the orbit's own mesh: one from 3.0 to 27.5 has the period 24.5. Without mesh
    // points the period is 0.
    o.period = py::float_(lc.x.empty() ? 0.0 : lc.x.back() - lc.x.front());
    o.outcome = py::str(result.work.outcome);
    o.found = py::bool_(result.work.outcome == kLimitCycleFound);
    // Floquet.txt's rows: real part, imaginary part, modulus.
    const auto& floquet = result.files.floquet;
    py::array_t<std::complex<double>> mu(
        static_cast<py::ssize_t>(floquet ? floquet->rows.size() : 0));
    // Only the first two numbers of a row are used, since Python can take the modulus from the
    // complex value. Without a Floquet table `mu` has length 0, so the loop does not touch
    // `floquet`.
    for (py::ssize_t k = 0; k < mu.size(); ++k)
        mu.mutable_data()[k] = {floquet->rows[static_cast<std::size_t>(k)][0],
                                floquet->rows[static_cast<std::size_t>(k)][1]};
    o.floquet = mu;
    o.phase_response = numberTable(result.files.prc);
    o.sensitivities = numberTable(result.files.sensitivity);
    // The start and end in the stats are those of the seed's mesh, not of the orbit that was
    // found.
    const TimeSpan span{mesh.x.empty() ? 0.0 : mesh.x.front(),
                        mesh.x.empty() ? 0.0 : mesh.x.back()};
    const std::vector<SpanWork> work{{span, {}, {}, result.work}};
    // `work` has a single entry here, so its record is handed out as one dictionary instead of a
    // list.
    o.stats = statsRecords("bvp4c", work)[0];
    return o;
}

// `columns` names all the columns of a line, the label's included, so it is one longer than a row
// of `values`. Row k of `values` belongs to labels[k].
struct BranchResult {
    py::object columns, values, labels, message;
};

BranchResult branch(const Model& model, py::handle seed, py::handle parameter, py::handle cycle,
                    py::handle to, bool follow_fold, py::handle nmax) {
    BranchRequest request;
    // The two tests agree when both arguments are given and when both are missing, so one
    // comparison refuses either case.
    if (parameter.is_none() == cycle.is_none())
        refuse("parameter", "give either parameter (1 to 86) or cycle, not both or neither.");
    if (!parameter.is_none()) {
        request.property = BranchProperty::Parameter;
        request.parameter =
            wholeNumber(parameter, "parameter", 1, static_cast<int>(kParamCount), "the number");
    } else {
        // A cycle that is not a text becomes the empty name, matches none of the three and ends in
        // the refusal below.
        const std::string name = py::isinstance<py::str>(cycle) ? cycle.cast<std::string>() : "";
        if (name == "period")
            request.property = BranchProperty::CyclePeriod;
        else if (name == "photoperiod")
            request.property = BranchProperty::CyclePhotoperiod;
        else if (name == "light")
            request.property = BranchProperty::CycleLight;
        else
            refuse("cycle", "is not one of \"period\", \"photoperiod\", \"light\".");
    }
    request.to = finiteNumber(to, "to", "the value");
    request.followFold = follow_fold;
    request.NMax =
        static_cast<std::size_t>(wholeNumber(nmax, "nmax", 0, 1 << 30, "the mesh-point limit"));
    // A missing seed does two things: it sets this flag and it leaves `mesh` empty, so that
    // followBranch gets a null pointer. The two must stay in step.
    request.fromSteadyState = seed.is_none();
    std::optional<MeshValues> mesh;
    if (!seed.is_none()) mesh = seedOf(seed);
    RunContext ctx = model.context({kStateOutputNumbers.begin(), kStateOutputNumbers.end()});
    Branch result;
    {
        const py::gil_scoped_release unlocked;
        try {
            result = followBranch(ctx, request, mesh ? &*mesh : nullptr, model.states);
        } catch (const RunError& e) {
            throw py::value_error(e.what());
        } catch (const solvers::SolverError& e) {
            throw py::value_error(e.what());
        }
    }
    // Branch.txt's columns and lines: the numbers as an array (a period "-" as NaN), the
    // labels apart.
    std::string header = branchHeader();
    // Removes the newline that ends the header, which would otherwise stay on the last column's
    // name.
    header.pop_back();
    py::list columns;
    for (std::size_t b = 0;;) {
        const std::size_t tab = header.find('\t', b);
        columns.append(py::str(header.substr(b, tab - b)));
        if (tab == std::string::npos) break;
        b = tab + 1;
    }
    // The last column is the label and is text, so the array has one column fewer than there are
    // names.
    const auto numeric = static_cast<py::ssize_t>(py::len(columns) - 1);
    py::array_t<double> values({static_cast<py::ssize_t>(result.rows.size()), numeric});
    py::list labels;
    for (std::size_t r = 0; r < result.rows.size(); ++r) {
        const std::string line = branchLine(result.rows[r]);
        std::size_t b = 0;
        for (py::ssize_t c = 0; c < numeric; ++c) {
            const std::size_t tab = line.find('\t', b);
            const std::string field = line.substr(b, tab - b);
            // Starting from NaN covers the "-" of a missing period, and from_chars leaves the
            // value as it is when the field cannot be read as a number.
            double v = std::numeric_limits<double>::quiet_NaN();
            if (field != "-") std::from_chars(field.data(), field.data() + field.size(), v);
            values.mutable_data()[static_cast<py::ssize_t>(r) * numeric + c] = v;
            b = tab + 1;
        }
        // `b` now stands just behind the tab of the last number. The count leaves out the newline
        // that closes the line: with b = 10 in a line of 16 characters the label has 5.
        labels.append(py::str(line.substr(b, line.size() - 1 - b)));
    }
    return {columns, values, labels, py::str(shortEnd(request, result, "the result"))};
}

/// A message on one line, its runs of white space made one space, as a study's row holds it.
std::string oneLine(const std::string& text) {
    // Takes one word per turn: for two spaces, "a", a line break, "b" and a space, the turns add
    // "a", then " b", then nothing, which gives "a b". The cast to unsigned char is needed because
    // isspace is undefined for negative values, as bytes outside ASCII can be.
    std::string line;
    for (std::size_t k = 0; k < text.size();) {
        while (k < text.size() && std::isspace(static_cast<unsigned char>(text[k]))) ++k;
        const std::size_t begin = k;
        while (k < text.size() && !std::isspace(static_cast<unsigned char>(text[k]))) ++k;
        // After trailing white space the word is empty; without this test a space would be left at
        // the end.
        if (k > begin) line += (line.empty() ? "" : " ") + text.substr(begin, k - begin);
    }
    return line;
}

/// Seconds of processor time this thread has used.
double threadCpuSeconds() {
    // This clock belongs to the calling thread, so two readings may be subtracted only when both
    // were taken on the same one. A reading of 3 s and 500000000 ns gives 3.5.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

/// The wall and processor seconds of one piece of work on this thread, taken as it runs beside
/// whatever else the process does: what a study's cost is measured against.
struct WorkTime {
    // `cpu` falls behind `wall` whenever the thread waits or is not scheduled, so the two together
    // show how crowded the machine was.
    double wall = 0, cpu = 0;
};

/// Adds the time from its making to its end (however the scope ends) to `into`.
class Stopwatch {
public:
    // `into` must outlive the watch, and the watch must end on the thread that made it, because
    // the processor clock is the thread's own. The steady clock is not moved when the system's
    // time is set.
    explicit Stopwatch(WorkTime& into)
        : into_(into), wall_(std::chrono::steady_clock::now()), cpu_(threadCpuSeconds()) {}
    // Adds to the totals instead of setting them, so several watches can share one WorkTime. It
    // also runs when an exception leaves the scope, so a failed integration counts with the time
    // it took.
    ~Stopwatch() {
        into_.wall +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count();
        into_.cpu += threadCpuSeconds() - cpu_;
    }
    // A copy would add the same stretch of time a second time.
    Stopwatch(const Stopwatch&) = delete;
    Stopwatch& operator=(const Stopwatch&) = delete;

private:
    WorkTime& into_;
    std::chrono::steady_clock::time_point wall_;
    double cpu_;
};

/// A study point's runs in this process, made without the interpreter: the forward run, and the
/// search seeded by its last samples.
class ModuleRuns : public study::PointRuns {
public:
    // Everything that comes from Python is read here, with the interpreter lock held, and kept as
    // C++ data, the Model as a copy. That is what lets forward and search run later on a thread
    // without the lock. Faulty arguments are thrown from here, except for `nmax`.
    ModuleRuns(const Model& model, py::handle tmax, const std::vector<int>& outputs, int output,
               py::handle nmax, const std::string& method, py::handle rtol, py::handle atol,
               py::handle max_step, py::handle refine)
        : model_(model), tmax_(finiteNumber(tmax, "tmax", "the duration in hours")),
          method_(method), options_(odeOptions(method, rtol, atol, max_step, refine)),
          outputs_(outputNumbers(py::cast(outputs))) {
        const auto at = std::find(outputs_.begin(), outputs_.end(), output);
        if (at == outputs_.end()) refuse("output", "is not one of the outputs recorded.");
        // Counted from 1 like the columns of the table: for the outputs 1, 16, 43 and the analysed
        // output 43 it is 3. Where an output number is repeated, its first column is used.
        column_ = static_cast<std::size_t>(at - outputs_.begin()) + 1;
        // As find_orbit refuses it: when the search is made.
        try {
            meshLimit_ = wholeNumber(nmax, "nmax", 0, 1 << 30, "the mesh-point limit");
        } catch (const py::value_error& e) {
            // Keeps the fault as text: forward works regardless, and each search then returns
            // status 1 with this message.
            nmaxFault_ = e.what();
        }
    }

    // Must come before search, which reads the context and first_ as they are left here. The
    // status is 1 for a faulty run, 2 for one that stopped early and 0 otherwise. RunError and
    // SolverError are turned into a status, so a faulty point becomes a message in a study's row.
    study::ForwardRun forward(double since) override {
        ctx_ = model_.context(outputs_);
        RunOutcome outcome;
        try {
            const Stopwatch timed(integration_);
            outcome = runOf(ctx_, model_, method_, options_, tmax_);
        } catch (const RunError& e) {
            return {1, oneLine(e.what()), {}};
        } catch (const solvers::SolverError& e) {
            return {1, oneLine(e.what()), {}};
        }
        const std::string message = oneLine(outcome.earlyStop.value_or(""));
        const int status = message.empty() ? 0 : 2;
        const std::size_t rows = ctx_.TIME_POINTS.rows();
        // Becomes the number of samples before `since`: for the times 0, 1, 2, 3 and since = 2 it
        // is 2, and the table rows 3 and 4 are copied. The comparison uses the asWritten value,
        // the same one that is handed on below.
        first_ = 0;
        while (first_ < rows && asWritten(ctx_.TIME_POINTS.at(first_ + 1, 1)) < since) ++first_;
        // Also true for an empty table. There are then no samples, but the status stays 0 or 2, so
        // the caller has to look at the samples and not at the status alone.
        if (first_ == rows)
            return {
                status, message.empty() ? "no sample from the analysis' start on" : message, {}};
        study::Samples run;
        for (std::size_t r = first_ + 1; r <= rows; ++r) {
            run.time.push_back(asWritten(ctx_.TIME_POINTS.at(r, 1)));
            run.values.push_back(asWritten(ctx_.RESULTS.at(r, column_)));
        }
        return {status, message, std::move(run)};
    }

    study::OrbitRun search(std::size_t first, bool forced) override {
        if (nmaxFault_) return {1, oneLine(*nmaxFault_), {}, {}};
        std::vector<double> times, rows;
        // `first` counts within the samples that forward returned, so the rows skipped there are
        // added back: first_ = 2 and first = 1 start at table row 4. All recorded columns are
        // copied, since the mesh takes its states from them.
        for (std::size_t r = first_ + first + 1; r <= ctx_.TIME_POINTS.rows(); ++r) {
            times.push_back(asWritten(ctx_.TIME_POINTS.at(r, 1)));
            for (std::size_t c = 1; c <= ctx_.RESULTS.cols(); ++c)
                rows.push_back(asWritten(ctx_.RESULTS.at(r, c)));
        }
        const MeshValues mesh = meshOf(times.data(), times.size(), rows.data());
        const BvpRunOptions options = searchOptions(meshLimit_, !forced, false, false);
        // The search gets a context of its own, so the forward run's tables in ctx_ stay as they
        // are and another search can start from them.
        RunContext ctx = model_.context({kStateOutputNumbers.begin(), kStateOutputNumbers.end()});
        SearchResult result;
        try {
            checkFreePeriodSeed(ctx, options, mesh.x);
        } catch (const RunError& e) {
            return {1, oneLine(std::string("seed: ") + e.what()), {}, {}};
        }
        result = searchOrbit(ctx, options, mesh);
        // Finding no orbit is a result and not a fault: the status is 0, the outcome is the
        // message and there are no samples. Status 1 is for a faulty `nmax` or seed.
        if (result.work.outcome != kLimitCycleFound) return {0, result.work.outcome, {}, {}};
        study::Samples orbit;
        const MeshValues& lc = result.orbit;
        for (std::size_t j = 0; j < lc.x.size(); ++j) {
            orbit.time.push_back(asWritten(lc.x[j]));
            orbit.values.push_back(asWritten(
                lc.y(static_cast<Eigen::Index>(column_ - 1), static_cast<Eigen::Index>(j))));
        }
        // The modulus of each multiplier from its real and imaginary part: 0.6 and 0.8 give 1.
        // Without a Floquet table the list stays empty.
        std::vector<double> moduli;
        if (result.files.floquet)
            for (const auto& row : result.files.floquet->rows)
                moduli.push_back(std::hypot(row[0], row[1]));
        return {0, result.work.outcome, std::move(orbit), std::move(moduli)};
    }

    /// Frees the forward run's tables, on the thread that made them: freed by the thread that
    /// hands the points back, they cost the next runs of this one fresh pages (three studies of
    /// 1000 points on eight threads in one process: 8 700 to 8 900 page faults against 2 800 to
    /// 3 600).
    void release() { ctx_ = RunContext{}; }

    /// The time of the forward runs so far (the integration alone).
    const WorkTime& integration() const { return integration_; }

private:
    Model model_;
    double tmax_;
    std::string method_;
    OdeRunOptions options_;
    std::vector<int> outputs_;
    std::size_t column_ = 1;  ///< of the analysed output in the results table
    int meshLimit_ = 0;
    std::optional<std::string> nmaxFault_;
    RunContext ctx_;         ///< the forward run's
    std::size_t first_ = 0;  ///< its first sample from the analysis' start on
    // Grows with each call of forward; release does not set it back.
    WorkTime integration_;
};

// Takes what can be cast to double and, unlike finiteArray, does not look for NaN or infinity. The
// numbers are copied, so they outlast the Python array.
std::vector<double> doublesOf(py::handle value) {
    const Doubles a = Doubles::ensure(value);
    if (!a) throw py::error_already_set();
    return {a.data(), a.data() + a.size()};
}

/// A study point's runs made by a Python object (kesmor processes on files): forward(since) gives
/// (status, message, times, values), search(first, forced) (status, message, times, values,
/// moduli), the arrays None where there is no run.
class ScriptRuns : public study::PointRuns {
public:
    // Both runs call into Python, so whoever uses this object must hold the interpreter lock;
    // onRuns keeps it on this path.
    explicit ScriptRuns(py::object runs) : runs_(std::move(runs)) {}

    study::ForwardRun forward(double since) override {
        const py::tuple r = runs_.attr("forward")(since);
        return {r[0].cast<int>(), r[1].cast<std::string>(), samplesOf(r[2], r[3])};
    }

    study::OrbitRun search(std::size_t first, bool forced) override {
        const py::tuple r = runs_.attr("search")(first, forced);
        return {r[0].cast<int>(), r[1].cast<std::string>(), samplesOf(r[2], r[3]),
                r[4].cast<std::vector<double>>()};
    }

private:
    static std::optional<study::Samples> samplesOf(py::handle time, py::handle values) {
        // The times alone decide whether there is a run; the values are not looked at when they
        // are None.
        if (time.is_none()) return std::nullopt;
        return study::Samples{doublesOf(time), doublesOf(values)};
    }

    py::object runs_;
};

/// `work` on the runs of `runs`: without the interpreter for the module's own runs.
template <class Work>
auto onRuns(py::handle runs, Work&& work) {
    if (py::isinstance<ModuleRuns>(runs)) {
        // The cast comes before the lock is given up, because it works on a Python object. After
        // that `work` must neither touch Python objects nor return any. The caller's handle keeps
        // the runs alive meanwhile.
        auto& own = runs.cast<ModuleRuns&>();
        const py::gil_scoped_release unlocked;
        return work(own);
    }
    // Here the lock stays held, as the runs are Python calls. Both branches must return the same
    // type, since the return type is deduced.
    ScriptRuns script(py::reinterpret_borrow<py::object>(runs));
    return work(script);
}

py::object valueOf(const study::Value& v) { return v ? py::object(py::float_(*v)) : py::none(); }

study::Kind kindOf(const std::string& kind) {
    if (kind == "grid") return study::Kind::Grid;
    if (kind == "prc") return study::Kind::Prc;
    if (kind == "tcycle") return study::Kind::Tcycle;
    refuse("kind", "\"" + kind + "\" is not one of grid, prc, tcycle.");
}

/// A point's numbers as study_point returns them; with the time its integration took where the
/// module made the runs.
py::dict valuesOf(const study::PointValues& v, const WorkTime* integration) {
    // Builds Python objects, so the lock must be held. Numbers that do not apply are present as
    // None, whereas the two keys for seconds are missing altogether when `integration` is null.
    py::dict d;
    d["status"] = v.status;
    d["message"] = v.message;
    d["period"] = valueOf(v.period);
    d["phase"] = valueOf(v.phase);
    d["amplitude"] = valueOf(v.amplitude);
    d["shift"] = valueOf(v.shift);
    d["entrained"] = v.entrained ? py::object(py::int_(*v.entrained)) : py::none();
    d["floquet_max"] = valueOf(v.floquetMax);
    if (integration) {
        d["integration_seconds"] = integration->wall;
        d["integration_cpu_seconds"] = integration->cpu;
    }
    return d;
}

py::dict studyPoint(py::handle runs, const std::string& kind, double settle,
                    std::vector<std::pair<double, double>> schedule, double cycle,
                    std::optional<std::vector<double>> reference, bool search) {
    study::PointStudy s;
    s.kind = kindOf(kind);
    s.settle = settle;
    s.schedule = std::move(schedule);
    s.cycle = cycle;
    s.reference = std::move(reference);
    s.search = search;
    // pointValues asks for the runs it needs through the PointRuns interface and gives back plain
    // numbers. They become a dictionary only after onRuns has returned, when the lock is held
    // again.
    const study::PointValues v =
        onRuns(runs, [&](study::PointRuns& r) { return study::pointValues(s, r); });
    const bool own = py::isinstance<ModuleRuns>(runs);
    // The seconds are the total of the runs object, so one PointRuns used for two points reports
    // the sum of both the second time.
    return valuesOf(v, own ? &runs.cast<const ModuleRuns&>().integration() : nullptr);
}

/// The points of a study on a pool of threads that never take the interpreter: the calling
/// thread alone takes the points from Python and hands their numbers back, so that the pool's
/// threads wait for nothing but the next point.
class PointPool {
public:
    // The iterator is opened and the kind checked here, so a fault in either is raised before a
    // thread has started.
    PointPool(py::handle points, const std::string& kind,
              std::optional<std::vector<double>> reference, bool search, py::function onValues)
        : points_(py::iter(points)), kind_(kindOf(kind)), reference_(std::move(reference)),
          search_(search), onValues_(std::move(onValues)) {}

    /// Runs every point on `threads` threads. A Python error (from the points, from onValues
    /// or from a signal's handler) stops the pool: the points in work end and, unless onValues
    /// failed, are handed back, then the error goes on.
    void run(int threads) {
        std::vector<std::thread> pool;
        const auto end = [&] {
            {
                // The flag is set under the mutex so that a thread between testing its condition
                // and falling asleep cannot miss the notification.
                const std::lock_guard<std::mutex> lock(mutex_);
                stopped_ = true;
            }
            wake_.notify_all();
            // Joining lasts as long as the longest point in work, so the interpreter is left to
            // other Python threads in the meantime.
            const py::gil_scoped_release unlocked;
            for (std::thread& thread : pool) thread.join();
        };
        try {
            {
                const py::gil_scoped_release unlocked;
                // The threads use this object through `this`. Every way out of run joins them
                // first, so the pool must not be left by any path that skips `end`.
                for (int k = 0; k < threads; ++k) pool.emplace_back([this] { work(); });
            }
            feed(threads);
        } catch (py::error_already_set& e) {
            end();
            // After `end` no thread is running, so what lies in done_ is final. If onValues itself
            // raised, it is not called again, and the points still lying there are dropped.
            if (!failedHandingBack_) {
                try {
                    handBack();
                } catch (py::error_already_set&) {  // the first error is the one to report
                }
            }
            throw;
        } catch (...) {
            // Other exceptions, such as a thread that could not be started, need the join as well:
            // destroying a std::thread that is still joinable ends the whole process.
            end();
            throw;
        }
        end();
    }

private:
    // `runs` points into the Python entry that held_ keeps until the point is handed back. A
    // thread works on it without a lock, so points in work at the same time each need a PointRuns
    // of their own.
    struct Task {
        std::size_t id;
        ModuleRuns* runs;
        study::PointStudy study;
    };
    struct Done {
        std::size_t id;
        std::optional<study::PointValues> values;
        WorkTime integration;
        std::string fault;  ///< what went wrong where there are no values
    };

    /// Keeps the pool supplied with points and hands back what it finished, until every point
    /// is done; checks for signals at least every 50 ms.
    void feed(int threads) {
        // Two points per thread: with 8 threads up to 16 wait in the queue, and the calling thread
        // is woken for more once fewer than 8 are left. The reserve bridges the time the iterator
        // takes to make an entry.
        const auto queued = static_cast<std::size_t>(2 * threads);
        for (;;) {
            take(queued);
            handBack();
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
            // The order of these two declarations matters. They are undone in reverse, so the
            // mutex is free before this thread waits for the interpreter lock; the other way round
            // it could hold up the whole pool while it waits.
            const py::gil_scoped_release unlocked;
            std::unique_lock<std::mutex> lock(mutex_);
            // A point passes from ready_ to working_ and from working_ to done_ in one locked step
            // each, so it cannot be in none of the three while it is unfinished. All the
            // conditions together therefore mean that nothing is left.
            if (exhausted_ && ready_.empty() && working_ == 0 && done_.empty()) return;
            // A time-out simply leads round the loop to the signal check. Once the points are
            // exhausted a short queue no longer counts as a reason to wake, as the wait would
            // otherwise return at once, over and over, until the last point is done.
            finished_.wait_for(lock, std::chrono::milliseconds(50), [&] {
                return !done_.empty() || (!exhausted_ && ready_.size() < queued / 2);
            });
        }
    }

    /// Takes points from Python until `queued` wait for a thread or there are no more.
    void take(std::size_t queued) {
        for (;;) {
            {
                // The mutex is held only for this look. Fetching an entry runs Python code that
                // may take long, and the threads must be able to take and deliver points
                // meanwhile.
                const std::lock_guard<std::mutex> lock(mutex_);
                if (exhausted_ || ready_.size() >= queued) return;
            }
            if (points_ == py::iterator::sentinel()) {
                const std::lock_guard<std::mutex> lock(mutex_);
                exhausted_ = true;
                // All the threads have to be woken, since each one that waits on an empty queue
                // must now see that no more will come and return.
                wake_.notify_all();
                return;
            }
            const py::tuple item = py::reinterpret_borrow<py::object>(*points_);
            if (item.size() != 5 || !py::isinstance<ModuleRuns>(item[1]))
                refuse("points",
                       "an entry is not (key, runs, settle, schedule, cycle) with runs "
                       "a PointRuns.");
            Task task{next_++, &item[1].cast<ModuleRuns&>(), {}};
            task.study.kind = kind_;
            task.study.settle = item[2].cast<double>();
            task.study.schedule = item[3].cast<std::vector<std::pair<double, double>>>();
            task.study.cycle = item[4].cast<double>();
            task.study.reference = reference_;
            task.study.search = search_;
            // Takes a reference to the entry before the task can reach a thread, so the pointer in
            // the task stays good. Only the calling thread uses held_, which is why it needs no
            // mutex; the key is the id, because points may finish in another order than they came.
            held_.emplace(task.id, item);
            ++points_;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                ready_.push_back(std::move(task));
            }
            wake_.notify_one();
        }
    }

    /// Hands the finished points to onValues(key, values, fault).
    void handBack() {
        for (;;) {
            // One result is taken per turn and the mutex released before Python is called, so the
            // threads can go on delivering while onValues works.
            Done done;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (done_.empty()) return;
                done = std::move(done_.front());
                done_.pop_front();
            }
            // The entry leaves held_ before the call, so it is let go at the end of this turn,
            // also when onValues raises, and its PointRuns is freed unless the caller still holds
            // it.
            const py::object item = std::move(held_.at(done.id));
            held_.erase(done.id);
            try {
                if (done.values)
                    onValues_(item[py::int_(0)], valuesOf(*done.values, &done.integration),
                              py::none());
                else
                    onValues_(item[py::int_(0)], py::none(), done.fault);
            } catch (py::error_already_set&) {
                // Tells run that the error came from onValues, so that it does not call it again
                // with the remaining results.
                failedHandingBack_ = true;
                throw;
            }
        }
    }

    void work() {
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            // A thread wakes for a stop, for a task or because no more will come. A stop leaves
            // the waiting tasks undone, while with exhausted_ alone the queue is worked off before
            // the threads return.
            wake_.wait(lock, [&] { return stopped_ || !ready_.empty() || exhausted_; });
            if (stopped_ || ready_.empty()) return;
            Task task = std::move(ready_.front());
            ready_.pop_front();
            ++working_;
            lock.unlock();
            finished_.notify_one();  // room for another point
            Done done{task.id, {}, {}, {}};
            try {
                // An exception that left a thread's function would end the process, so each kind
                // is caught here and becomes the fault text of this one point.
                done.values = study::pointValues(task.study, *task.runs);
            } catch (const std::exception& e) {
                done.fault = e.what();
            } catch (...) {
                done.fault = "an error of unknown kind";
            }
            // Both calls must come before the result is put into done_: from then on the calling
            // thread may drop the entry, and with it the PointRuns behind this pointer.
            task.runs->release();
            done.integration = task.runs->integration();
            lock.lock();
            // Delivering the result and lowering the count happen under one lock; apart, feed
            // could see nothing in work and nothing done, and return with this result still to
            // come.
            done_.push_back(std::move(done));
            --working_;
            lock.unlock();
            finished_.notify_one();
        }
    }

    // The Python objects among these members are used by the calling thread alone, with the
    // interpreter lock held.
    py::iterator points_;
    study::Kind kind_;
    std::optional<std::vector<double>> reference_;
    bool search_;
    py::function onValues_;
    std::size_t next_ = 0;
    std::map<std::size_t, py::object> held_;  ///< the entries of the points not handed back yet
    bool failedHandingBack_ = false;

    std::mutex mutex_;  ///< guards what follows
    // The pool's threads wait on wake_ for tasks or the end; the calling thread waits on finished_
    // for a result or for room in the queue.
    std::condition_variable wake_, finished_;
    std::deque<Task> ready_;
    std::deque<Done> done_;
    std::size_t working_ = 0;
    bool exhausted_ = false, stopped_ = false;
};

void studyPoints(py::handle points, const std::string& kind,
                 std::optional<std::vector<double>> reference, bool search, int threads,
                 py::handle onValues) {
    // The arguments are checked before the pool exists. run returns only after its threads have
    // been joined, so the unnamed pool lives long enough for them.
    if (threads < 1) refuse("threads", "is " + std::to_string(threads) + "; it must be positive.");
    if (!PyCallable_Check(onValues.ptr())) refuse("on_values", "is not callable.");
    if (!py::isinstance<py::iterable>(points)) refuse("points", "is not an iterable of entries.");
    PointPool(points, kind, std::move(reference), search,
              py::reinterpret_borrow<py::function>(onValues))
        .run(threads);
}

std::optional<std::vector<double>> studyReference(py::handle runs, double since) {
    // An empty optional reaches Python as None. The peak times are plain numbers, so they may be
    // worked out without the lock where the runs are a PointRuns.
    return onRuns(runs, [&](study::PointRuns& r) { return study::referencePeaks(r, since); });
}

}  // namespace
}  // namespace kesmor

PYBIND11_MODULE(kesmor, m) {
    using namespace kesmor;
    m.doc() = "The kesmor clock model: simulations and periodic orbits in-process.";
    // The arguments are taken as bare handles, so any object gets in and faults are worded by the
    // checks above instead of by pybind11's own TypeError.
    py::class_<Model>(m, "Model", "The inputs of a run: parameters, initial state, schedules.")
        .def(py::init<py::handle, py::handle, py::handle, py::handle, py::handle, py::handle>(),
             py::arg("params"), py::arg("states"), py::arg("light") = py::none(),
             py::arg("temperature") = py::none(), py::arg("param_windows") = py::none(),
             py::arg("state_jumps") = py::none());
    // The registration is also what makes the type tests work: seedOf recognises a Simulation by
    // it, as onRuns and the pool recognise a PointRuns.
    py::class_<Simulation>(m, "Simulation", "The sample rows of a run.")
        .def_readonly("time", &Simulation::time)
        .def_readonly("outputs", &Simulation::outputs)
        .def_readonly("light", &Simulation::light)
        .def_readonly("temperature", &Simulation::temperature)
        .def_readonly("stats", &Simulation::stats)
        .def_readonly("message", &Simulation::message)
        .def_readonly("output_numbers", &Simulation::output_numbers);
    py::class_<Orbit>(m, "Orbit", "The result of a limit-cycle search.")
        .def_readonly("time", &Orbit::time)
        .def_readonly("states", &Orbit::states)
        .def_readonly("period", &Orbit::period)
        .def_readonly("outcome", &Orbit::outcome)
        .def_readonly("found", &Orbit::found)
        .def_readonly("floquet", &Orbit::floquet)
        .def_readonly("phase_response", &Orbit::phase_response)
        .def_readonly("sensitivities", &Orbit::sensitivities)
        .def_readonly("stats", &Orbit::stats);
    py::class_<BranchResult>(m, "Branch", "A branch as Branch.txt holds it.")
        .def_readonly("columns", &BranchResult::columns)
        .def_readonly("values", &BranchResult::values)
        .def_readonly("labels", &BranchResult::labels)
        .def_readonly("message", &BranchResult::message);
    // `parameter` and `cycle` both default to None, yet a call has to give exactly one of them.
    // `to` has no default although it follows arguments that have one, so it is most easily given
    // by keyword.
    m.def("branch", &branch, py::arg("model"), py::arg("seed") = py::none(),
          py::arg("parameter") = py::none(), py::arg("cycle") = py::none(), py::arg("to"),
          py::arg("follow_fold") = false, py::arg("nmax") = 1000,
          "The branch of solutions along a parameter or a property of the light/dark cycle, as "
          "kesmor-branch follows it: from the found orbit `seed`, or (seed None) from the "
          "equilibrium next to the model's states.");
    m.def("simulate", &simulate, py::arg("model"), py::arg("tmax"), py::arg("method") = "ode45",
          py::arg("rtol") = 1e-6, py::arg("atol") = 1e-9, py::arg("max_step") = 1.0,
          py::arg("refine") = 1, py::arg("outputs") = py::none(),
          "Integrates the model from 0 to tmax hours, as the program's run does.");
    m.def("find_orbit", &findOrbit, py::arg("model"), py::arg("seed"), py::arg("period") = "forced",
          py::arg("nmax") = 1000, py::arg("prc") = true, py::arg("sensitivity") = true,
          "The periodic orbit from a seed, as the program's search (solver bvp4c) finds it.");
    // The default of `nmax` is 2000 here but 1000 in find_orbit and branch, so it has to be given
    // explicitly when a study's search is compared with one of theirs.
    py::class_<ModuleRuns>(m, "PointRuns",
                           "The runs of a study's point in this process: the forward run of the "
                           "model to tmax recording `outputs`, analysed on `output`, and the "
                           "search of its orbit (nmax mesh points).")
        .def(py::init<const Model&, py::handle, const std::vector<int>&, int, py::handle,
                      const std::string&, py::handle, py::handle, py::handle, py::handle>(),
             py::arg("model"), py::arg("tmax"), py::arg("outputs"), py::arg("output"),
             py::arg("nmax") = 2000, py::arg("method") = "ode45", py::arg("rtol") = 1e-6,
             py::arg("atol") = 1e-9, py::arg("max_step") = 1.0, py::arg("refine") = 1);
    m.def("study_point", &studyPoint, py::arg("runs"), py::arg("kind"), py::arg("settle"),
          py::arg("schedule"), py::arg("cycle") = 0.0, py::arg("reference") = py::none(),
          py::arg("search") = false,
          "The numbers of a study's point (status, message, period, phase, amplitude, shift, "
          "entrained, floquet_max; None where one does not apply) from its runs: a PointRuns, "
          "made without the interpreter, or an object whose forward(since) and search(first, "
          "forced) make them.");
    m.def("study_points", &studyPoints, py::arg("points"), py::arg("kind"),
          py::arg("reference") = py::none(), py::arg("search") = false, py::arg("threads") = 1,
          py::arg("on_values"),
          "The numbers of many points of a study on `threads` threads that run without the "
          "interpreter lock: `points` yields (key, runs, settle, schedule, cycle), runs a "
          "PointRuns and the rest as study_point takes it; on_values(key, values, fault) gets "
          "each point's numbers as study_point returns them (fault None), or None and what went "
          "wrong, in this thread as the points finish. An exception (of the points, of "
          "on_values, of a signal's handler) ends the pool: the points in work finish first.");
    m.def("study_reference", &studyReference, py::arg("runs"), py::arg("since"),
          "Peak times of the forward run of `runs` from `since` on; None where it failed.");
    py::module_ rhythm = m.def_submodule("rhythm", "The measures a study takes from peak times.");
    // The functions of the study code are bound without a wrapper, so changing their parameters
    // changes the Python interface, and the names given here are the keywords scripts may use.
    rhythm.def("peaks", &study::peaks, py::arg("time"), py::arg("values"));
    rhythm.def("period", &study::period, py::arg("peak_times"));
    rhythm.def("phase", &study::phase, py::arg("peak_time"), py::arg("on_times"));
    rhythm.def("spread", &study::spread, py::arg("phases"), py::arg("cycle"));
    rhythm.def("shift", &study::shift, py::arg("reference"), py::arg("after"), py::arg("cycle"));
}
