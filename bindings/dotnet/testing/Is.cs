// Constraints for Assert.That.
using System;

namespace Korin.Testing
{
    public abstract class Constraint
    {
        public abstract bool Matches(object actual);

        /// <summary>What a matching value is, as a failure states it: "greater than 3".</summary>
        public abstract string Description { get; }
    }

    public static class Is
    {
        public static Constraint GreaterThanOrEqualTo(object expected)
        {
            return new Ordered(expected, "greater than or equal to", order => order >= 0);
        }

        sealed class Ordered : Constraint
        {
            readonly object expected;
            readonly string relation;
            readonly Func<int, bool> holds;

            public Ordered(object expected, string relation, Func<int, bool> holds)
            {
                this.expected = expected;
                this.relation = relation;
                this.holds = holds;
            }

            public override bool Matches(object actual)
            {
                int? order = Values.Order(actual, expected);
                return order.HasValue && holds(order.Value);
            }

            public override string Description { get { return relation + " " + Values.Format(expected); } }
        }
    }
}
