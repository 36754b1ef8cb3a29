// The assertions. A failed one throws AssertionException, which fails the
// case; Assert.Ignore throws IgnoreException, which skips it.
using System;
using System.Collections;

namespace Korin.Testing
{
    /// <summary>Code that an assertion runs, to see what it throws.</summary>
    public delegate void TestDelegate();

    public class AssertionException : Exception
    {
        public AssertionException(string message) : base(message) { }
    }

    public class IgnoreException : Exception
    {
        public IgnoreException(string message) : base(message) { }
    }

    public static class Assert
    {
        public static void AreEqual(object expected, object actual) { AreEqual(expected, actual, null); }

        public static void AreEqual(object expected, object actual, string message, params object[] args)
        {
            string difference = Values.Difference(expected, actual);
            if (difference != null) throw Failure(difference, message, args);
        }

        public static void IsTrue(bool condition) { IsTrue(condition, null); }

        public static void IsTrue(bool condition, string message, params object[] args)
        {
            if (!condition) throw Failure("expected true but was false", message, args);
        }

        public static void IsFalse(bool condition) { IsFalse(condition, null); }

        public static void IsFalse(bool condition, string message, params object[] args)
        {
            if (condition) throw Failure("expected false but was true", message, args);
        }

        public static void IsEmpty(IEnumerable items) { IsEmpty(items, null); }

        public static void IsEmpty(IEnumerable items, string message, params object[] args)
        {
            if (items == null || items.GetEnumerator().MoveNext())
                throw Failure("expected an empty sequence but was " + Values.Format(items), message, args);
        }

        public static void IsInstanceOf(Type expected, object actual) { IsInstanceOf(expected, actual, null); }

        public static void IsInstanceOf(Type expected, object actual, string message, params object[] args)
        {
            if (!expected.IsInstanceOfType(actual))
                throw Failure(string.Format("expected an instance of {0} but was {1}", expected.FullName,
                                            actual == null ? "null" : "a " + actual.GetType().FullName),
                              message, args);
        }

        public static void IsInstanceOf<T>(object actual) { IsInstanceOf(typeof(T), actual, null); }

        public static void IsInstanceOf<T>(object actual, string message, params object[] args)
        {
            IsInstanceOf(typeof(T), actual, message, args);
        }

        public static void That(object actual, Constraint constraint) { That(actual, constraint, null); }

        public static void That(object actual, Constraint constraint, string message, params object[] args)
        {
            if (!constraint.Matches(actual))
                throw Failure("expected " + constraint.Description + " but was " + Values.Format(actual), message,
                              args);
        }

        /// <summary>The exception that code throws, which must be of type T itself, not of a derived type.</summary>
        public static T Throws<T>(TestDelegate code) where T : Exception { return Throws<T>(code, null); }

        public static T Throws<T>(TestDelegate code, string message, params object[] args) where T : Exception
        {
            try
            {
                code();
            }
            catch (Exception thrown)
            {
                if (thrown.GetType() == typeof(T)) return (T)thrown;
                throw Failure(string.Format("expected {0} but was {1}", typeof(T).FullName, thrown), message,
                              args);
            }
            throw Failure("expected " + typeof(T).FullName + " but nothing was thrown", message, args);
        }

        /// <summary>Ends the case as skipped, for the reason given.</summary>
        public static void Ignore(string reason) { throw new IgnoreException(reason); }

        // What failed, after the caller's message where there is one.
        internal static AssertionException Failure(string what, string message, object[] args)
        {
            if (message == null) return new AssertionException(what);
            return new AssertionException((args == null || args.Length == 0 ? message : string.Format(message, args)) +
                                          ": " + what);
        }
    }

    public static class StringAssert
    {
        public static void Contains(string expected, string actual) { Contains(expected, actual, null); }

        public static void Contains(string expected, string actual, string message, params object[] args)
        {
            if (actual == null || actual.IndexOf(expected, StringComparison.Ordinal) < 0)
                throw Assert.Failure("expected a string containing " + Values.Format(expected) + " but was " +
                                     Values.Format(actual), message, args);
        }

        public static void StartsWith(string expected, string actual) { StartsWith(expected, actual, null); }

        public static void StartsWith(string expected, string actual, string message, params object[] args)
        {
            if (actual == null || !actual.StartsWith(expected, StringComparison.Ordinal))
                throw Assert.Failure("expected a string starting with " + Values.Format(expected) + " but was " +
                                     Values.Format(actual), message, args);
        }

        public static void EndsWith(string expected, string actual) { EndsWith(expected, actual, null); }

        public static void EndsWith(string expected, string actual, string message, params object[] args)
        {
            if (actual == null || !actual.EndsWith(expected, StringComparison.Ordinal))
                throw Assert.Failure("expected a string ending with " + Values.Format(expected) + " but was " +
                                     Values.Format(actual), message, args);
        }
    }

    public static class CollectionAssert
    {
        /// <summary>The same items in the same order, each equal as Assert.AreEqual has it.</summary>
        public static void AreEqual(IEnumerable expected, IEnumerable actual) { AreEqual(expected, actual, null); }

        public static void AreEqual(IEnumerable expected, IEnumerable actual, string message, params object[] args)
        {
            Assert.AreEqual(expected, actual, message, args);
        }
    }
}
