// Runs every test of a compiled test assembly: each instance of each fixture,
// each case of each test. Prints a line for each case that failed or was
// skipped, then the counts; exits 0 only if none failed and some passed.
//   mono TestRunner.exe Tests.dll
using System;
using System.Collections;
using System.Collections.Generic;
using System.Globalization;
using System.Linq;
using System.Reflection;

namespace Korin.Testing
{
    public static class Runner
    {
        // A case as listed: its name and arguments, or why it cannot run.
        sealed class Case
        {
            public string Name;
            public MethodInfo Method;
            public object[] Arguments;
            public string Fault;
        }

        enum Outcome { Passed, Failed, Skipped }

        static int passed, failed, skipped;

        public static int Main(string[] args)
        {
            if (args.Length != 1)
            {
                Console.Error.WriteLine("usage: mono TestRunner.exe TESTS.dll");
                return 2;
            }
            Type[] types;
            try
            {
                types = Assembly.LoadFrom(args[0]).GetTypes();
            }
            catch (ReflectionTypeLoadException e)
            {
                Console.Error.WriteLine("{0}: {1}", args[0], e.Message);
                foreach (Exception loader in e.LoaderExceptions) Console.Error.WriteLine("  {0}", loader.Message);
                return 2;
            }
            catch (Exception e)
            {
                Console.Error.WriteLine("{0}: {1}", args[0], e.Message);
                return 2;
            }
            foreach (Type type in types.Where(IsFixture).OrderBy(t => t.FullName, StringComparer.Ordinal))
                RunFixture(type);
            Console.WriteLine("{0} passed, {1} failed, {2} skipped", passed, failed, skipped);
            if (failed == 0 && passed == 0) Console.Error.WriteLine("{0}: no test passed", args[0]);
            return failed == 0 && passed > 0 ? 0 : 1;
        }

        static bool IsTest(MethodInfo method)
        {
            return method.IsDefined(typeof(TestAttribute), false) ||
                   method.IsDefined(typeof(TestCaseAttribute), false) ||
                   method.IsDefined(typeof(TestCaseSourceAttribute), false);
        }

        // A public class that is marked as a fixture or has tests; the tests of a class left unmarked still run.
        static bool IsFixture(Type type)
        {
            return type.IsClass && !type.IsAbstract && (type.IsPublic || type.IsNestedPublic) &&
                   (type.IsDefined(typeof(TestFixtureAttribute), false) || Methods(type).Any(IsTest));
        }

        static IEnumerable<MethodInfo> Methods(Type type)
        {
            return type.GetMethods(BindingFlags.Public | BindingFlags.Instance);
        }

        // A base class's set-up runs before the derived one's, its tear-down after.
        static List<MethodInfo> Marked(Type type, Type attribute)
        {
            return Methods(type).Where(m => m.IsDefined(attribute, false)).OrderBy(m => Depth(m.DeclaringType))
                                .ToList();
        }

        static int Depth(Type type)
        {
            int depth = 0;
            for (; type != null; type = type.BaseType) ++depth;
            return depth;
        }

        static void RunFixture(Type type)
        {
            var instances = type.GetCustomAttributes(typeof(TestFixtureAttribute), false).Cast<TestFixtureAttribute>()
                                .Select(a => a.Arguments).ToList();
            if (instances.Count == 0) instances.Add(new object[0]);
            List<MethodInfo> setUps = Marked(type, typeof(SetUpAttribute));
            List<MethodInfo> tearDowns = Marked(type, typeof(TearDownAttribute));
            tearDowns.Reverse();
            var tests = Methods(type).Where(IsTest).OrderBy(m => m.Name, StringComparer.Ordinal).ToList();
            foreach (object[] arguments in instances)
            {
                string fixture = type.FullName +
                                 (arguments.Length == 0 ? "" : "(" + FormatArguments(arguments) + ")");
                var cases = tests.SelectMany(Cases).ToList();
                object instance = null;
                string fault = null;
                try
                {
                    instance = Activator.CreateInstance(type, arguments);
                }
                catch (Exception e)
                {
                    fault = "the fixture cannot be made: " + Unexpected(e);
                }
                foreach (Case c in cases)
                {
                    string name = fixture + "." + c.Name;
                    if (fault != null || c.Fault != null)
                        Report(name, Outcome.Failed, fault ?? c.Fault);
                    else
                        RunCase(name, instance, c, setUps, tearDowns);
                }
            }
        }

        // The cases of a test: its TestCase attributes and the items of its sources, or the test alone.
        static IEnumerable<Case> Cases(MethodInfo method)
        {
            var cases = new List<Case>();
            foreach (TestCaseAttribute attribute in method.GetCustomAttributes(typeof(TestCaseAttribute), false))
                cases.Add(new Case { Name = Named(method, attribute.Arguments), Method = method,
                                     Arguments = attribute.Arguments });
            foreach (TestCaseSourceAttribute source in
                     method.GetCustomAttributes(typeof(TestCaseSourceAttribute), false))
            {
                string fault = null;
                try
                {
                    IEnumerable items = Source(method.ReflectedType, source.SourceName, out fault);
                    if (items != null)
                    {
                        int count = cases.Count;
                        foreach (object item in items) cases.Add(SourceCase(method, item));
                        if (cases.Count == count) fault = "its source " + source.SourceName + " has no cases";
                    }
                }
                catch (Exception e)
                {
                    fault = "its source " + source.SourceName + " fails: " + Unexpected(e);
                }
                if (fault != null)
                    cases.Add(new Case { Name = method.Name + "[" + source.SourceName + "]", Fault = fault });
            }
            if (cases.Count == 0)
                cases.Add(new Case {
                    Name = method.Name, Method = method, Arguments = new object[0],
                    Fault = method.GetParameters().Length == 0 ? null : "it has parameters but no cases"
                });
            return cases;
        }

        static IEnumerable Source(Type type, string name, out string fault)
        {
            const BindingFlags flags = BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Static |
                                       BindingFlags.FlattenHierarchy;
            object value;
            FieldInfo field = type.GetField(name, flags);
            PropertyInfo property = type.GetProperty(name, flags);
            MethodInfo method = type.GetMethod(name, flags, null, Type.EmptyTypes, null);
            if (field != null)
                value = field.GetValue(null);
            else if (property != null)
                value = property.GetValue(null, null);
            else if (method != null)
                value = method.Invoke(null, null);
            else
            {
                fault = "its source " + name + " is no static field, property or method of " + type.FullName;
                return null;
            }
            fault = value is IEnumerable ? null : "its source " + name + " is not a sequence";
            return value as IEnumerable;
        }

        static Case SourceCase(MethodInfo method, object item)
        {
            var data = item as TestCaseData;
            object[] arguments = data != null ? data.Arguments : item as object[] ?? new[] { item };
            string name = data != null && data.Name != null ? method.Name + "[" + data.Name + "]"
                                                            : Named(method, arguments);
            return new Case { Name = name, Method = method, Arguments = arguments };
        }

        static string Named(MethodInfo method, object[] arguments)
        {
            return method.Name + "(" + FormatArguments(arguments) + ")";
        }

        static string FormatArguments(object[] arguments)
        {
            return string.Join(", ", arguments.Select(Values.Format));
        }

        static void RunCase(string name, object instance, Case c, List<MethodInfo> setUps,
                            List<MethodInfo> tearDowns)
        {
            Outcome outcome = Outcome.Passed;
            string message = null;
            bool setUp = Run(setUps, instance, null, "in the set-up: ", ref outcome, ref message);
            if (setUp)
            {
                string fault;
                object[] arguments = Fit(c.Method, c.Arguments, out fault);
                if (fault != null)
                {
                    outcome = Outcome.Failed;
                    message = fault;
                }
                else
                    Run(new[] { c.Method }, instance, arguments, "", ref outcome, ref message);
                Run(tearDowns, instance, null, "in the tear-down: ", ref outcome, ref message);
            }
            Report(name, outcome, message);
        }

        // Calls each method in turn until one throws; a failure outweighs a skip, and one already
        // recorded keeps its message, with a later one's appended.
        static bool Run(IEnumerable<MethodInfo> methods, object instance, object[] arguments, string where,
                        ref Outcome outcome, ref string message)
        {
            foreach (MethodInfo method in methods)
            {
                Outcome now;
                string text;
                Exception thrown = Call(method, instance, arguments);
                if (thrown == null) continue;
                if (thrown is IgnoreException)
                {
                    now = Outcome.Skipped;
                    text = thrown.Message;
                }
                else
                {
                    now = Outcome.Failed;
                    text = thrown is AssertionException ? thrown.Message : Unexpected(thrown);
                }
                if (outcome == Outcome.Passed || (outcome == Outcome.Skipped && now == Outcome.Failed))
                {
                    outcome = now;
                    message = where + text;
                }
                else if (now == Outcome.Failed)
                    message += Environment.NewLine + where + text;
                return false;
            }
            return true;
        }

        // What the method threw, not the reflection's wrapper; null if it returned.
        static Exception Call(MethodInfo method, object instance, object[] arguments)
        {
            try
            {
                method.Invoke(instance, arguments);
                return null;
            }
            catch (Exception e)
            {
                return e is TargetInvocationException && e.InnerException != null ? e.InnerException : e;
            }
        }

        static string Unexpected(Exception e)
        {
            if (e is TargetInvocationException && e.InnerException != null) e = e.InnerException;
            return "unexpected " + e;
        }

        // The arguments in the parameters' types: a number converts to another type of number that holds it.
        static object[] Fit(MethodInfo method, object[] arguments, out string fault)
        {
            ParameterInfo[] parameters = method.GetParameters();
            fault = null;
            if (parameters.Length != arguments.Length)
            {
                fault = string.Format("it takes {0} arguments, the case gives {1}", parameters.Length,
                                      arguments.Length);
                return null;
            }
            var converted = new object[arguments.Length];
            for (int i = 0; i < arguments.Length; ++i)
            {
                Type type = parameters[i].ParameterType;
                object argument = arguments[i];
                if (argument == null ? !type.IsValueType || Nullable.GetUnderlyingType(type) != null
                                     : type.IsInstanceOfType(argument))
                {
                    converted[i] = argument;
                    continue;
                }
                try
                {
                    Type target = Nullable.GetUnderlyingType(type) ?? type;
                    if (argument == null || !IsNumber(argument.GetType()) || !IsNumber(target))
                        throw new InvalidCastException();
                    converted[i] = Convert.ChangeType(argument, target, CultureInfo.InvariantCulture);
                }
                catch (Exception)
                {
                    fault = string.Format("argument {0}, {1}, does not fit parameter {2} of type {3}", i + 1,
                                          Values.Format(argument), parameters[i].Name, type.FullName);
                    return null;
                }
            }
            return converted;
        }

        static bool IsNumber(Type type)
        {
            return type == typeof(decimal) || (type.IsPrimitive && type != typeof(bool) && type != typeof(char) &&
                                               type != typeof(IntPtr) && type != typeof(UIntPtr));
        }

        static void Report(string name, Outcome outcome, string message)
        {
            if (outcome == Outcome.Passed)
            {
                ++passed;
                return;
            }
            if (outcome == Outcome.Failed) ++failed; else ++skipped;
            string text = (outcome == Outcome.Failed ? "FAIL " : "SKIP ") + name + ": " + message;
            Console.WriteLine(text.Replace("\n", "\n    "));
        }
    }
}
