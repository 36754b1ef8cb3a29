// Cases whose outcome is in their name: Passes..., Fails... or Skipped...
// check_runner.cmake runs the runner over them and compares what it reports,
// so that a runner that let a fault through would fail the build's tests.
using System;
using Korin.Testing;

namespace Korin.Testing.Check
{
    [TestFixture]
    public class Outcomes
    {
        [Test]
        public void PassesOnEqualSequences() { Assert.AreEqual(new byte[] { 1, 2 }, new byte[] { 1, 2 }); }

        [Test]
        public void FailsOnUnequalValues() { Assert.AreEqual(2, 1 + 2); }

        [Test]
        public void FailsOnUnequalSequences() { Assert.AreEqual(new byte[] { 1, 2 }, new byte[] { 1, 3 }); }

        [Test]
        public void FailsOnAnotherExceptionType()
        {
            Assert.Throws<ArgumentNullException>(() => { throw new ArgumentException("another type"); });
        }

        [Test]
        public void FailsWhenNothingIsThrown() { Assert.Throws<ArgumentException>(() => { }); }

        [Test]
        public void FailsOnAnUnexpectedException() { throw new InvalidOperationException("unexpected"); }

        [Test]
        public void SkippedWhenIgnored() { Assert.Ignore("on purpose"); }

        [TestCase(1, 1)]
        [TestCase(1, 2)]
        public void PassesOrFailsByCase(int expected, int actual) { Assert.AreEqual(expected, actual); }
    }
}
