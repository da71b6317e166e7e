import SwiftUI

/* A view. */
struct ContentView: View {
    let count = 0x1F // hex
    var body: some View { Text("Hello, \"world\"") }
}
