// Equality and order of values as the assertions see them, and the text of a
// value in messages and case names.
using System;
using System.Collections;
using System.Collections.Generic;
using System.Globalization;
using System.Text;

namespace Korin.Testing
{
    public static class Values
    {
        // A sequence in a message shows this many items at most.
        const int ItemsShown = 10;

        /// <summary>
        /// Null where the two are equal, else what differs. Numbers are equal by value whatever
        /// their types, strings by their characters, arrays and other sequences (but strings) by
        /// their items in order; anything else by Equals.
        /// </summary>
        public static string Difference(object expected, object actual)
        {
            if (expected == null || actual == null)
                return expected == actual ? null : Mismatch(expected, actual);
            if (IsNumber(expected) && IsNumber(actual))
                return CompareNumbers(actual, expected) == 0 ? null : Mismatch(expected, actual);
            if (expected is string || actual is string)
                return expected.Equals(actual) ? null : Mismatch(expected, actual);
            var expectedItems = expected as IEnumerable;
            var actualItems = actual as IEnumerable;
            if (expectedItems != null && actualItems != null)
                return SequenceDifference(expectedItems, actualItems);
            return expected.Equals(actual) ? null : Mismatch(expected, actual);
        }

        /// <summary>
        /// Below, at or above zero as actual is below, equal to or above expected; null where they have no order.
        /// </summary>
        public static int? Order(object actual, object expected)
        {
            if (actual == null || expected == null) return null;
            if (IsNumber(actual) && IsNumber(expected)) return CompareNumbers(actual, expected);
            var comparable = actual as IComparable;
            if (comparable == null || actual.GetType() != expected.GetType()) return null;
            return comparable.CompareTo(expected);
        }

        /// <summary>
        /// A value as a message shows it: strings quoted with their control characters escaped, sequences by
        /// their items.
        /// </summary>
        public static string Format(object value)
        {
            if (value == null) return "null";
            if (value is string) return Quote((string)value, '"');
            if (value is char) return Quote(value.ToString(), '\'');
            if (value is bool) return (bool)value ? "true" : "false";
            if (value is Enum) return value.GetType().Name + "." + value;
            var type = value as Type;
            if (type != null) return type.FullName;
            var formattable = value as IFormattable;
            if (formattable != null) return formattable.ToString(null, CultureInfo.InvariantCulture);
            var items = value as IEnumerable;
            if (items != null) return FormatItems(items);
            return value.ToString();
        }

        static string Mismatch(object expected, object actual)
        {
            return "expected " + Format(expected) + " but was " + Format(actual);
        }

        static string SequenceDifference(IEnumerable expected, IEnumerable actual)
        {
            var expectedArray = expected as Array;
            var actualArray = actual as Array;
            if (expectedArray != null && actualArray != null && expectedArray.Rank != actualArray.Rank)
                return string.Format("expected an array of rank {0} but was one of rank {1}", expectedArray.Rank,
                                     actualArray.Rank);
            List<object> e = ToList(expected), a = ToList(actual);
            for (int i = 0; i < e.Count && i < a.Count; ++i)
            {
                string difference = Difference(e[i], a[i]);
                if (difference != null) return string.Format("at index {0}: {1}", i, difference);
            }
            if (e.Count != a.Count)
                return string.Format("expected {0} items but was {1}, the first {2} equal: expected {3} but was {4}",
                                     e.Count, a.Count, Math.Min(e.Count, a.Count), FormatItems(e), FormatItems(a));
            return null;
        }

        static List<object> ToList(IEnumerable items)
        {
            var list = new List<object>();
            foreach (object item in items) list.Add(item);
            return list;
        }

        static string FormatItems(IEnumerable items)
        {
            var text = new StringBuilder("<");
            int count = 0;
            foreach (object item in items)
            {
                if (count < ItemsShown) text.Append(count == 0 ? " " : ", ").Append(Format(item));
                ++count;
            }
            if (count > ItemsShown) text.AppendFormat(", ... ({0} items)", count);
            return text.Append(count == 0 ? ">" : " >").ToString();
        }

        static bool IsNumber(object value)
        {
            return value is int || value is long || value is uint || value is ulong || value is short ||
                   value is ushort || value is byte || value is sbyte || value is decimal || IsFloat(value);
        }

        static bool IsFloat(object value) { return value is double || value is float; }

        // Integers (of any sign and width) as decimals, which hold them all exactly; doubles where either is one.
        static int CompareNumbers(object actual, object expected)
        {
            if (IsFloat(actual) || IsFloat(expected))
                return Convert.ToDouble(actual, CultureInfo.InvariantCulture)
                    .CompareTo(Convert.ToDouble(expected, CultureInfo.InvariantCulture));
            return Convert.ToDecimal(actual, CultureInfo.InvariantCulture)
                .CompareTo(Convert.ToDecimal(expected, CultureInfo.InvariantCulture));
        }

        static string Quote(string text, char quote)
        {
            var quoted = new StringBuilder().Append(quote);
            for (int i = 0; i < text.Length; ++i)
            {
                char c = text[i];
                bool pair = char.IsHighSurrogate(c) && i + 1 < text.Length && char.IsLowSurrogate(text[i + 1]);
                if (c == quote || c == '\\')
                    quoted.Append('\\').Append(c);
                else if (c == '\n')
                    quoted.Append("\\n");
                else if (c == '\r')
                    quoted.Append("\\r");
                else if (c == '\t')
                    quoted.Append("\\t");
                else if (pair)
                    quoted.Append(c).Append(text[++i]);
                else if (c < ' ' || c == '\u007f' || char.IsSurrogate(c))
                    quoted.AppendFormat("\\u{0:x4}", (int)c);
                else
                    quoted.Append(c);
            }
            return quoted.Append(quote).ToString();
        }
    }
}
