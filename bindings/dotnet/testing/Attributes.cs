// The attributes that mark fixtures, tests and their cases for the runner.
using System;

namespace Korin.Testing
{
    /// <summary>A class of tests; each attribute makes an instance, by the constructor for its arguments.</summary>
    [AttributeUsage(AttributeTargets.Class, AllowMultiple = true, Inherited = false)]
    public sealed class TestFixtureAttribute : Attribute
    {
        public TestFixtureAttribute(params object[] arguments) { Arguments = arguments ?? new object[] { null }; }
        public object[] Arguments { get; private set; }
    }

    /// <summary>A test without parameters.</summary>
    [AttributeUsage(AttributeTargets.Method, AllowMultiple = false)]
    public sealed class TestAttribute : Attribute
    {
    }

    /// <summary>One case of a test with parameters: the arguments it is called with.</summary>
    [AttributeUsage(AttributeTargets.Method, AllowMultiple = true)]
    public sealed class TestCaseAttribute : Attribute
    {
        public TestCaseAttribute(params object[] arguments) { Arguments = arguments ?? new object[] { null }; }
        public object[] Arguments { get; private set; }
    }

    /// <summary>
    /// The cases of a test from a static field, property or method of the fixture: a sequence whose
    /// items are TestCaseData, an object[] of arguments, or the one argument.
    /// </summary>
    [AttributeUsage(AttributeTargets.Method, AllowMultiple = true)]
    public sealed class TestCaseSourceAttribute : Attribute
    {
        public TestCaseSourceAttribute(string sourceName) { SourceName = sourceName; }
        public string SourceName { get; private set; }
    }

    /// <summary>Runs before each case of each test of the fixture.</summary>
    [AttributeUsage(AttributeTargets.Method, AllowMultiple = false)]
    public sealed class SetUpAttribute : Attribute
    {
    }

    /// <summary>Runs after each case whose set-up succeeded, whatever the case's outcome.</summary>
    [AttributeUsage(AttributeTargets.Method, AllowMultiple = false)]
    public sealed class TearDownAttribute : Attribute
    {
    }
}
